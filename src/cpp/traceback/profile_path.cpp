// Width drivers of the linear full-matrix traceback for this build's
// vector operations.
#include "traceback/profile_path.hpp"

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "traceback/profile_traceback.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported profile traceback width";


template <class T>
struct LocalPath {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap) {
        return profile_traceback::local_profile_traceback<T, TracebackOps>(
            pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(),
            T(match), T(mismatch), T(gap));
    }
};

template <class T>
struct GlobalPath {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap) {
        return profile_traceback::global_profile_traceback<T, TracebackOps>(
            pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(),
            T(match), T(mismatch), T(gap));
    }
};

template <class T>
struct LocalCigar {
    static std::string run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                           int64_t gap) {
        return profile_traceback::local_profile_traceback_cigar<T, TracebackOps>(
            pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(),
            T(match), T(mismatch), T(gap));
    }
};

}  // namespace

AlignmentPath local_profile_path_by_width(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap) {
    return by_score_width<LocalPath>(pair.width, kWidthMessage, pair, match, mismatch, gap);
}

AlignmentPath global_profile_path_by_width(const PreparedPair &pair, int64_t match,
                                           int64_t mismatch, int64_t gap) {
    return by_score_width<GlobalPath>(pair.width, kWidthMessage, pair, match, mismatch, gap);
}

std::string local_profile_cigar_by_width(const PreparedPair &pair, int64_t match,
                                         int64_t mismatch, int64_t gap) {
    return by_score_width<LocalCigar>(pair.width, kWidthMessage, pair, match, mismatch, gap);
}

AlignmentPath local_linear_profile_path(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap, uint32_t width) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return local_profile_path_by_width(pair, match, mismatch, gap);
}

AlignmentPath global_linear_profile_path(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, int64_t gap, uint32_t width) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return global_profile_path_by_width(pair, match, mismatch, gap);
}

QV_NAMESPACE_END
