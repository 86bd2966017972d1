// _processor: the processor's features, for the package to read before it
// imports anything else (NumPy included, whose recent builds need features
// that older x86-64 processors lack).  Baseline x86-64 code and the plain
// CPython API only: it loads and answers on any x86-64 processor.
#include <Python.h>

#include <cstdint>

#include "core/cpu_features.hpp"

namespace {

using namespace quorvan;

PyObject *features(PyObject *, PyObject *) {
    const uint64_t word = processor_feature_word();
    PyObject *out = PyDict_New();
    if (!out) return nullptr;
    for (const NamedFeature &f : kNamedFeatures) {
        if (PyDict_SetItemString(out, f.name, (word & f.bit) ? Py_True : Py_False) != 0) {
            Py_DECREF(out);
            return nullptr;
        }
    }
    return out;
}

PyMethodDef kMethods[] = {
    {"features", features, METH_NOARGS,
     "features() -> dict[str, bool]\n\n"
     "Which instruction sets this processor has (and the operating system has\n"
     "enabled), by name."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_processor",
    "The processor's instruction-set features, read once at load.",
    0,
    kMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__processor() { return PyModule_Create(&kModule); }
