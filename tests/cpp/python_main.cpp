// Test entry for internals that read Python objects: runs every test inside
// one embedded interpreter, holding its lock throughout.
#include <Python.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0;
    // The interpreter's home is the prefix of the interpreter the build was
    // configured with (its sys.base_prefix), not the one compiled into
    // libpython: a copied or relocated Python 3.13 finds its standard
    // library only there, and the prefix it was built for may be gone or
    // closed to this user.  An explicit PYTHONHOME still wins.
    const char *home = std::getenv("PYTHONHOME");
    PyStatus status = PyConfig_SetBytesString(&config, &config.home,
                                              home && *home ? home : QUORVAN_PYTHON_HOME);
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        std::fprintf(stderr, "cannot start the interpreter (home %s)\n",
                     home && *home ? home : QUORVAN_PYTHON_HOME);
        Py_ExitStatusException(status);
    }
    const int rc = RUN_ALL_TESTS();
    // No finalisation: objects owned by static test data would outlive it.
    return rc;
}
