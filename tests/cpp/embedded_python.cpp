// Test main with an embedded interpreter, held (with its lock) for the whole
// run, so the tests may build and inspect Python objects.
#include "embedded_python.hpp"

namespace test_python {

namespace {
PyObject *globals() {
    static PyObject *g = [] {
        PyObject *d = PyDict_New();
        PyDict_SetItemString(d, "__builtins__", PyEval_GetBuiltins());
        return d;
    }();
    return g;
}

PyObject *run(const char *code, int start) {
    PyObject *result = PyRun_String(code, start, globals(), globals());
    if (!result)
        throw nb::python_error();
    return result;
}
}  // namespace

nb::object eval(const char *expression) { return nb::steal(run(expression, Py_eval_input)); }

void exec(const char *statements) { nb::steal(run(statements, Py_file_input)); }

}  // namespace test_python

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status))
        Py_ExitStatusException(status);
    // The binding layer's internals (error objects, casts) live in the
    // interpreter and are set up once, as a module's import would.
    nanobind::detail::init(nullptr);
    int rc = RUN_ALL_TESTS();
    Py_FinalizeEx();
    return rc;
}
