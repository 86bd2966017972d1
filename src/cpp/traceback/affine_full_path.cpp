// Width drivers of the full-matrix affine path kernels and the routes that
// run them.
#include "traceback/affine_full_path.hpp"

#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "traceback/affine_full_traceback.hpp"
#include "traceback/alignment_result.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported profile traceback width";

// The four scores narrowed to the cell type: the width rule makes it exact.
template <class T>
struct LocalFull {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap_open, int64_t gap_extend) {
        return local_affine_traceback_full_path<T>(pair.query.data(), pair.query.size(),
                                                   pair.target.data(), pair.target.size(),
                                                   T(match), T(mismatch), T(gap_open),
                                                   T(gap_extend));
    }
};

template <class T>
struct GlobalFull {
    static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                             int64_t gap_open, int64_t gap_extend) {
        return global_affine_traceback_full_path<T>(pair.query.data(), pair.query.size(),
                                                    pair.target.data(), pair.target.size(),
                                                    T(match), T(mismatch), T(gap_open),
                                                    T(gap_extend));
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
