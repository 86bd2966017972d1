// Width drivers of the linear full-matrix traceback for this build's
// vector operations.
#include "traceback/profile_path.hpp"

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "traceback/profile_traceback.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported profile traceback width";

#ifdef QV_PORTABLE_TIER
// The portable build has no anti-diagonal operations: one cell per step.
template <class T>
struct OneCellOps {
    using score_type = T;
    using vector = T;
    static constexpr std::size_t lanes = 1;
    using U = std::make_unsigned_t<T>;
    static vector zero() { return 0; }
    static vector broadcast(T x) { return x; }
    static vector load(const T *p) { return *p; }
    static void store(T *p, vector v) { *p = v; }
    static vector load_unaligned(const T *p) { return *p; }
    static void store_unaligned(T *p, vector v) { *p = v; }
    static vector add(vector a, vector b) { return T(U(U(a) + U(b))); }
    static vector max(vector a, vector b) { return a > b ? a : b; }
    static bool any_greater(vector a, vector b) { return a > b; }
    static vector shift_lanes_up(vector, T entering) { return entering; }
    static vector add_keep_min(vector a, vector b) {
        return a == std::numeric_limits<T>::min() ? a : add(a, b);
    }
    template <std::size_t K>
    static vector shift_lanes_up_by_min(vector) { return std::numeric_limits<T>::min(); }
    static T horizontal_max(vector v) { return v; }
    static uint64_t greater_mask(vector a, vector b) { return uint64_t(a > b); }
    static uint64_t equal_mask(vector a, vector b) { return uint64_t(a == b); }
    static vector select_equal(vector a, vector b, vector if_equal, vector otherwise) {
        return a == b ? if_equal : otherwise;
    }
    static void store_low_bytes(uint8_t *p, vector v) { *p = uint8_t(U(v)); }
};
template <class T>
using TracebackOps = OneCellOps<T>;
#else
template <class T>
using TracebackOps = DiagonalOps<T>;
#endif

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
