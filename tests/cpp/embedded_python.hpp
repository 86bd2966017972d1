// Helpers of the tests that need an interpreter: the test executable embeds
// one for its whole run (see embedded_python.cpp).
#pragma once

#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include <string>

namespace test_python {

namespace nb = nanobind;

// Value of a Python expression, evaluated in a namespace shared by the run
// (so `exec` can define helper classes first).
nb::object eval(const char *expression);
void exec(const char *statements);

// Runs fn and expects it to raise the Python exception type with exactly
// that message.
template <class Fn>
void expect_raises(Fn &&fn, PyObject *type, const std::string &message) {
    try {
        fn();
        ADD_FAILURE() << "no exception; expected: " << message;
    } catch (nb::python_error &e) {
        EXPECT_TRUE(e.matches(type)) << e.what();
        EXPECT_EQ(std::string(nb::str(e.value()).c_str()), message);
    }
}

}  // namespace test_python
