// The one switch from a kernel width to its lane score type.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Calls `f` with a value-initialised score of the width's type (int8_t for
// 8, ... int64_t for 64).  Any other width breaks an invariant of the intake
// and raises RuntimeError with `message`.
template <class F>
decltype(auto) visit_score_width(uint32_t width, const char *message, F &&f) {
    switch (width) {
        case 8: return f(int8_t{});
        case 16: return f(int16_t{});
        case 32: return f(int32_t{});
        case 64: return f(int64_t{});
        default: break;
    }
    throw std::runtime_error(message);
}

QV_NAMESPACE_END
