// _tiera: the AVX-512F/BW/VL build.
#include "backends/tiera.hpp"
#include "module/entry.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

void backend_available() {
    constexpr uint32_t need = BackendTraits::required_features;
    if ((processor_feature_word() & need) != need) {
        PyErr_SetString(PyExc_RuntimeError, BackendTraits::unavailable_message);
        throw nb::python_error();
    }
}

QV_NAMESPACE_END

QV_DEFINE_MODULE(_tiera, "x86 AVX-512F/BW/VL alignment backend.")
