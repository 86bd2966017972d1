// Width drivers of the masked striped local traceback for this build's
// vector operations, and the linear local routes that choose it.  A build
// whose backend routes its linear local tracebacks elsewhere instantiates
// no masked kernel: its width drivers only refuse.
#include "traceback/masked_local_path.hpp"

#include <stdexcept>

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "traceback/masked_local.hpp"
#include "traceback/profile_path.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kCigarWidthMessage = "unsupported masked linear SW CIGAR width";
constexpr const char *kPathWidthMessage = "unsupported masked linear SW traceback width";

constexpr bool kMaskedRoute =
    BackendTraits::local_linear_traceback == LocalLinearTraceback::masked;

void require_non_positive_gap(int64_t gap) {
    if (gap > 0)
        throw std::logic_error("masked local traceback needs a gap score of at most 0");
}

[[noreturn]] void refuse_masked_route() {
    throw std::logic_error("this build has no masked local traceback");
}

template <class T>
struct MaskedCigar {
    static std::string run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                           int64_t gap) {
        return masked_local_traceback_cigar<T, SimdOps>(pair, match, mismatch, gap);
    }
};

template <class T>
struct MaskedTrace {
    static TracePath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                         int64_t gap) {
        return masked_local_traceback<T, SimdOps>(pair, match, mismatch, gap);
    }
};

template <class T>
struct MaskedPathInfo {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap) {
        return masked_local_traceback_record<T, SimdOps, AlignmentPath>(pair, match, mismatch,
                                                                        gap);
    }
};

// The kernel Entry<T> of the pair's width once the route and the gap have
// passed their checks.
template <template <class> class Entry>
auto masked_by_width(const char *message, const PreparedPair &pair, int64_t match,
                     int64_t mismatch, int64_t gap)
    -> decltype(Entry<int8_t>::run(pair, match, mismatch, gap)) {
    if constexpr (kMaskedRoute) {
        require_non_positive_gap(gap);
        return by_score_width<Entry>(pair.width, message, pair, match, mismatch, gap);
    } else {
        refuse_masked_route();
    }
}

}  // namespace

std::string masked_local_traceback_cigar_by_width(const PreparedPair &pair, int64_t match,
                                                  int64_t mismatch, int64_t gap) {
    return masked_by_width<MaskedCigar>(kCigarWidthMessage, pair, match, mismatch, gap);
}

TracePath masked_local_traceback_by_width(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap) {
    return masked_by_width<MaskedTrace>(kPathWidthMessage, pair, match, mismatch, gap);
}

AlignmentPath masked_local_path_info_by_width(const PreparedPair &pair, int64_t match,
                                              int64_t mismatch, int64_t gap) {
    return masked_by_width<MaskedPathInfo>(kPathWidthMessage, pair, match, mismatch, gap);
}

bool masked_local_traceback_route(int64_t gap) {
    return gap <= 0 && kMaskedRoute;
}

AlignmentPath local_linear_path_info(nb::handle query, nb::handle target, int64_t match,
                                     int64_t mismatch, int64_t gap, uint32_t width) {
    if (!masked_local_traceback_route(gap))
        return local_linear_profile_path(query, target, match, mismatch, gap, width);
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return masked_local_path_info_by_width(pair, match, mismatch, gap);
}

std::string local_linear_cigar(nb::handle query, nb::handle target, int64_t match,
                               int64_t mismatch, int64_t gap, uint32_t width) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    if (!masked_local_traceback_route(gap))
        return local_profile_cigar_by_width(pair, match, mismatch, gap);
    return masked_local_traceback_cigar_by_width(pair, match, mismatch, gap);
}

QV_NAMESPACE_END
