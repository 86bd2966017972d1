// Helpers of the tests that run inside the embedded interpreter
// (python_main.cpp): evaluating Python code and expecting Python errors.
#pragma once

#include <Python.h>
#include <gtest/gtest.h>
#include <nanobind/nanobind.h>

#include <string>

namespace test_python {

namespace nb = nanobind;

// One namespace for the whole run, so that `exec` can define helpers (a class,
// a generator function) that later expressions use.
inline PyObject *globals() {
    static PyObject *g = [] {
        PyObject *d = PyDict_New();
        PyDict_SetItemString(d, "__builtins__", PyEval_GetBuiltins());
        return d;
    }();
    return g;
}

inline nb::object run(const std::string &code, int start) {
    PyObject *value = PyRun_String(code.c_str(), start, globals(), globals());
    if (!value) {
        PyErr_Print();
        ADD_FAILURE() << "cannot run " << code;
        return nb::none();
    }
    return nb::steal(value);
}

// The value of a Python expression.
inline nb::object eval(const std::string &expression) { return run(expression, Py_eval_input); }

inline void exec(const std::string &statements) { run(statements, Py_file_input); }

// Runs `call`, which must raise `type` with exactly `message` (any message
// when null), and leaves no Python error behind.
template <class Call>
void expect_raises(Call &&call, PyObject *type, const char *message) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << (message ? message : "");
    } catch (nb::python_error &e) {
        EXPECT_TRUE(e.matches(type));
        if (message) {
            nb::object text = nb::steal(PyObject_Str(e.value().ptr()));
            EXPECT_STREQ(PyUnicode_AsUTF8(text.ptr()), message);
        }
    }
    EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace test_python
