// Static module definition with multi-phase initialisation.  The init export
// only hands the interpreter the definition; all work happens in the exec
// slot, which turns any failure into an ImportError.
#pragma once

#include <nanobind/nanobind.h>

#include <exception>

#include "module/register.hpp"

// The binding layer's domain: modules of one domain share registered types.
// Every production module uses the default one (each keeps its types apart
// through its own namespace); a test build of a tier names its own domain so
// it can load beside the faithful module built from the same objects.
#ifndef QV_BINDING_DOMAIN
#define QV_BINDING_DOMAIN nullptr
#endif

#define QV_DEFINE_MODULE(NAME, DOC)                                              \
    static int module_exec(PyObject *module) {                                   \
        nanobind::detail::init(QV_BINDING_DOMAIN);                               \
        try {                                                                    \
            ::quorvan::register_module(nanobind::borrow<nanobind::module_>(module), \
                                       DOC);                                     \
            return 0;                                                            \
        } catch (nanobind::python_error &e) {                                    \
            e.restore();                                                         \
            nanobind::chain_error(                                               \
                PyExc_ImportError,                                               \
                "Encountered an error while initializing the extension.");      \
        } catch (const std::exception &e) {                                      \
            PyErr_SetString(PyExc_ImportError, e.what());                        \
        }                                                                        \
        return -1;                                                               \
    }                                                                            \
    static PyModuleDef_Slot module_slots[] = {                                   \
        {Py_mod_exec, reinterpret_cast<void *>(module_exec)},                    \
        {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED}, \
        {0, nullptr}};                                                           \
    static PyModuleDef module_definition = {                                     \
        PyModuleDef_HEAD_INIT, #NAME, nullptr, 0, nullptr,                       \
        module_slots, nullptr, nullptr, nullptr};                                \
    extern "C" NB_EXPORT PyObject *PyInit_##NAME(void) {                         \
        return PyModuleDef_Init(&module_definition);                             \
    }
