// Test entry for internals that read Python objects: runs every test inside
// one embedded interpreter, holding its lock throughout.
#include <Python.h>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Py_InitializeEx(0);
    const int rc = RUN_ALL_TESTS();
    // No finalisation: objects owned by static test data would outlive it.
    return rc;
}
