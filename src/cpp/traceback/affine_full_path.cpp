// Width drivers of the full-matrix affine path kernels and the routes that
// run them.  Every caller has made the processor check, so the matrix is
// filled on the build's anti-diagonal vectors (one cell at a time in row
// order on the portable build, which has none): the same records.
#include "traceback/affine_full_path.hpp"

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "traceback/affine_diagonal_fill.hpp"
#include "traceback/affine_full_traceback.hpp"
#include "traceback/alignment_result.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported profile traceback width";

template <class T, bool local>
AlignmentPath full_path(const PreparedPair &pair, T match, T mismatch, T gap_open,
                        T gap_extend) {
    const uint8_t *q = pair.query.data(), *t = pair.target.data();
    const uint64_t n = pair.query.size(), m = pair.target.size();
    if constexpr (kPortableTier && local)
        return local_affine_traceback_full_path<T>(q, n, t, m, match, mismatch, gap_open,
                                                   gap_extend);
    else if constexpr (kPortableTier)
        return global_affine_traceback_full_path<T>(q, n, t, m, match, mismatch, gap_open,
                                                    gap_extend);
    else if constexpr (local)
        return local_affine_traceback_full_path_on<T, TracebackOps>(q, n, t, m, match, mismatch,
                                                                    gap_open, gap_extend);
    else
        return global_affine_traceback_full_path_on<T, TracebackOps>(q, n, t, m, match,
                                                                     mismatch, gap_open,
                                                                     gap_extend);
}

// The four scores narrowed to the cell type: the width rule makes it exact.
template <class T>
struct LocalFull {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap_open, int64_t gap_extend) {
        return full_path<T, true>(pair, T(match), T(mismatch), T(gap_open), T(gap_extend));
    }
};

template <class T>
struct GlobalFull {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap_open, int64_t gap_extend) {
        return full_path<T, false>(pair, T(match), T(mismatch), T(gap_open), T(gap_extend));
    }
};

}  // namespace

AlignmentPath local_affine_full_path_by_width(const PreparedPair &pair, int64_t match,
                                              int64_t mismatch, int64_t gap_open,
                                              int64_t gap_extend) {
    return by_score_width<LocalFull>(pair.width, kWidthMessage, pair, match, mismatch, gap_open,
                                     gap_extend);
}

AlignmentPath global_affine_full_path_by_width(const PreparedPair &pair, int64_t match,
                                               int64_t mismatch, int64_t gap_open,
                                               int64_t gap_extend) {
    return by_score_width<GlobalFull>(pair.width, kWidthMessage, pair, match, mismatch,
                                      gap_open, gap_extend);
}

AlignmentPath local_affine_full_traceback_by_width(nb::handle query, nb::handle target,
                                                   int64_t match, int64_t mismatch,
                                                   int64_t gap_open, int64_t gap_extend,
                                                   uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return local_affine_full_path_by_width(pair, match, mismatch, gap_open, gap_extend);
}

AlignmentPath global_affine_full_traceback_by_width(nb::handle query, nb::handle target,
                                                    int64_t match, int64_t mismatch,
                                                    int64_t gap_open, int64_t gap_extend,
                                                    uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return global_affine_full_path_by_width(pair, match, mismatch, gap_open, gap_extend);
}

AlignmentResult local_affine_full_path(nb::handle query, nb::handle target, int64_t match,
                                       int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                       uint32_t width) {
    const EncodedPair encoded =
        encode_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    const AlignmentPath path = local_affine_full_traceback_by_width(
        query, target, match, mismatch, gap_open, gap_extend, width);
    return alignment_result_by_width(encoded, path);
}

AlignmentResult global_affine_full_path(nb::handle query, nb::handle target, int64_t match,
                                        int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                        uint32_t width) {
    const EncodedPair encoded =
        encode_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    const AlignmentPath path = global_affine_full_traceback_by_width(
        query, target, match, mismatch, gap_open, gap_extend, width);
    return alignment_result_by_width(encoded, path);
}

QV_NAMESPACE_END
