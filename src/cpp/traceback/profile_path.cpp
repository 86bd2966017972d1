// Width drivers of the linear full-matrix traceback for this build's
// vector operations.
#include "traceback/profile_path.hpp"

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "traceback/profile_traceback.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

// by_score_width raises this message for a pair width that has no kernel.
constexpr const char *kWidthMessage = "unsupported profile traceback width";

// The bool is fixed on the outside, so At is a template of T alone, which is the shape
// by_score_width is given, for the local and the global kernels alike.
template <bool local>
struct ProfilePath {
    template <class T>
    struct At {
        // The scores are narrowed to T here; the pair's width is what keeps them, and every cell
        // built from them, inside T.
        static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                 int64_t gap) {
            const uint8_t *q = pair.query.data(), *t = pair.target.data();
            const uint64_t n = pair.query.size(), m = pair.target.size();
            if constexpr (local)
                return profile_traceback::local_profile_traceback<T, TracebackOps>(
                    q, n, t, m, T(match), T(mismatch), T(gap));
            else
                return profile_traceback::global_profile_traceback<T, TracebackOps>(
                    q, n, t, m, T(match), T(mismatch), T(gap));
        }
    };
};

// This is the CIGAR-only entry of the local kernel, which pushes runs during the walk rather than
// building an operation string and counts.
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

// The pair is already prepared, so this call reuses its ids and width and does not call
// prepare_pair again.
std::string local_profile_cigar_by_width(const PreparedPair &pair, int64_t match,
                                         int64_t mismatch, int64_t gap) {
    return by_score_width<LocalCigar>(pair.width, kWidthMessage, pair, match, mismatch, gap);
}

AlignmentPath local_profile_path_by_width(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap) {
    return by_score_width<ProfilePath<true>::template At>(pair.width, kWidthMessage, pair,
                                                          match, mismatch, gap);
}

// Passing gap as both the open and the extend cost to prepare_pair makes the bound and width
// checks those of a linear scheme.
template <bool local>
AlignmentPath linear_profile_path(nb::handle query, nb::handle target, int64_t match,
                                  int64_t mismatch, int64_t gap, uint32_t width) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return by_score_width<ProfilePath<local>::template At>(pair.width, kWidthMessage, pair,
                                                           match, mismatch, gap);
}

// These explicit instantiations give the local_linear_profile_path and global_linear_profile_path
// references in the header a definition built here, with this build's vector operations.
template AlignmentPath linear_profile_path<true>(nb::handle, nb::handle, int64_t, int64_t,
                                                 int64_t, uint32_t);
template AlignmentPath linear_profile_path<false>(nb::handle, nb::handle, int64_t, int64_t,
                                                  int64_t, uint32_t);

QV_NAMESPACE_END
