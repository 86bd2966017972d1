// The reference holders and Python-code helpers of module/gil.hpp on real
// objects: every reference is let go exactly once, finalizers run when the
// last one goes, and the helpers give what the C API functions give.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "module/gil.hpp"
#include "python_helpers.hpp"

using namespace quorvan;
using test_python::eval;
using test_python::exec;
namespace nb = nanobind;

namespace {

// An object whose finalizer counts its runs in `finalized` (from 0 when
// the count is reset).
void reset_count() {
    exec(
        "finalized = [0]\n"
        "class Counted:\n"
        "    def __del__(self):\n"
        "        finalized[0] += 1\n");
}
nb::object counted() { return eval("Counted()"); }

long finalized() { return PyLong_AsLong(eval("finalized[0]").ptr()); }

}  // namespace

TEST(SafeReferences, EachReferenceIsLetGoOnce) {
    reset_count();
    {
        Safe<> a = counted();
        EXPECT_EQ(Py_REFCNT(a.ptr()), 1);
        Safe<> b = std::move(a);
        EXPECT_FALSE(a.is_valid());
        Safe<> c;
        c = std::move(b);
        EXPECT_EQ(Py_REFCNT(c.ptr()), 1);
        EXPECT_EQ(finalized(), 0);
        // Assignment lets go of the object held before.
        c = eval("None");
        EXPECT_EQ(finalized(), 1);
    }
    EXPECT_EQ(finalized(), 1);

    Safe<> d = counted();
    d.reset();
    EXPECT_EQ(finalized(), 2);
    EXPECT_FALSE(d.is_valid());
    d.reset();  // nothing left to let go

    // A vector of them moves its references when it grows.
    {
        nb::object shared = counted();
        std::vector<Safe<>> items;
        for (int i = 0; i < 100; ++i) items.emplace_back(nb::borrow(shared));
        EXPECT_EQ(Py_REFCNT(shared.ptr()), 101);
    }
    EXPECT_EQ(finalized(), 3);

    Safe<nb::tuple> t = nb::steal<nb::tuple>(PyTuple_Pack(1, counted().ptr()));
    const nb::tuple &view = t;
    EXPECT_EQ(view.size(), 1u);
    EXPECT_EQ(finalized(), 3);
    t.reset();
    EXPECT_EQ(finalized(), 4);
}

TEST(SafeReferences, CopyableOnesTakeAReferencePerCopy) {
    reset_count();
    {
        SafeCopyable<> a = counted();
        SafeCopyable<> b = a;
        EXPECT_EQ(Py_REFCNT(a.ptr()), 2);
        SafeCopyable<> c;
        c = b;
        EXPECT_EQ(Py_REFCNT(a.ptr()), 3);
        c = c;  // itself: nothing changes
        EXPECT_EQ(Py_REFCNT(a.ptr()), 3);
        SafeCopyable<> d = std::move(b);
        EXPECT_FALSE(b.is_valid());
        EXPECT_EQ(Py_REFCNT(a.ptr()), 3);
        a.reset();
        c.reset();
        EXPECT_EQ(finalized(), 0);
    }
    EXPECT_EQ(finalized(), 1);
}

TEST(PythonCode, ClearingAnErrorLetsItGo) {
    reset_count();
    exec(
        "class CountedError(Exception):\n"
        "    def __del__(self):\n"
        "        finalized[0] += 1\n");
    PyErr_SetObject(eval("CountedError").ptr(), nullptr);
    ASSERT_TRUE(PyErr_Occurred());
    py::clear_error();
    EXPECT_FALSE(PyErr_Occurred());
    EXPECT_EQ(finalized(), 1);
    py::clear_error();  // with no error set
    EXPECT_FALSE(PyErr_Occurred());
}

TEST(PythonCode, HelpersGiveWhatTheCallsGive) {
    exec(
        "class Eq:\n"
        "    def __init__(self, v): self.v = v\n"
        "    def __eq__(self, o): return self.v == o.v\n"
        "    def __hash__(self): return 0\n"
        "def gen():\n"
        "    yield 1\n"
        "    yield 2\n"
        "def bad():\n"
        "    yield 1\n"
        "    raise ValueError('bad item')\n");
    nb::object a = eval("Eq(1)"), b = eval("Eq(1)"), c = eval("Eq(2)");
    EXPECT_EQ(py::equal(a.ptr(), b.ptr()), 1);
    EXPECT_EQ(py::equal(a.ptr(), c.ptr()), 0);
    EXPECT_EQ(py::hash(a.ptr()), 0);

    Safe<> dict = nb::steal(PyDict_New());
    ASSERT_EQ(py::dict_set(dict.ptr(), a.ptr(), c.ptr()), 0);
    EXPECT_EQ(py::dict_get(dict.ptr(), b.ptr()), c.ptr());
    EXPECT_EQ(py::dict_get(dict.ptr(), c.ptr()), nullptr);
    EXPECT_FALSE(PyErr_Occurred());

    Safe<> items = nb::steal(py::tuple(eval("gen()").ptr()));
    ASSERT_TRUE(items.is_valid());
    EXPECT_EQ(PyTuple_GET_SIZE(items.ptr()), 2);

    // An error raised while iterating is left set for the caller.
    EXPECT_EQ(py::tuple(eval("bad()").ptr()), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
    PyErr_Clear();
    EXPECT_EQ(py::iter(eval("3").ptr()), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
    PyErr_Clear();

    Safe<> real = nb::steal(py::attr(c.ptr(), "v"));
    ASSERT_TRUE(real.is_valid());
    EXPECT_EQ(PyLong_AsLong(real.ptr()), 2);
    EXPECT_EQ(py::attr(c.ptr(), "missing"), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_AttributeError));
    PyErr_Clear();

    exec(
        "class Half:\n"
        "    def __float__(self): return 0.5\n");
    EXPECT_EQ(py::to_float(eval("Half()").ptr()), 0.5);
    EXPECT_EQ(py::to_float(eval("'x'").ptr()), -1.0);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_TypeError));
    PyErr_Clear();
}
