// Kernel-width dispatch: one table of the four score types per operation,
// indexed by the width's slot, instead of a cascade of branches per caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// 8, 16, 32, 64 -> 0, 1, 2, 3.  Any other width breaks an invariant of the
// intake and raises RuntimeError with the caller's message.
inline std::size_t score_width_slot(uint32_t width, const char *message) {
    switch (width) {
        case 8: return 0;
        case 16: return 1;
        case 32: return 2;
        case 64: return 3;
        default: throw std::runtime_error(message);
    }
}

// Entry<T>::run for T = int8_t, int16_t, int32_t, int64_t, in width order;
// the four members must share one signature.
template <template <class> class Entry>
struct ScoreWidthTable {
    using Fn = decltype(&Entry<int8_t>::run);
    static constexpr Fn entries[] = {&Entry<int8_t>::run, &Entry<int16_t>::run,
                                     &Entry<int32_t>::run, &Entry<int64_t>::run};
};

template <template <class> class Entry, class... Args>
decltype(auto) by_score_width(uint32_t width, const char *message, Args &&...args) {
    return ScoreWidthTable<Entry>::entries[score_width_slot(width, message)](
        std::forward<Args>(args)...);
}

QV_NAMESPACE_END
