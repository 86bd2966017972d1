// Width drivers of the full-matrix affine path kernels.  Every caller has
// made the processor check, so the matrix is filled on the build's
// anti-diagonal vectors (one cell at a time in row order on the portable
// build, which has none): the same records.
#include "traceback/affine_full_path.hpp"

#include <type_traits>

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "traceback/affine_diagonal_fill.hpp"
#include "traceback/affine_full_traceback.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

constexpr const char *kWidthMessage = "unsupported profile traceback width";

using FullFill = std::conditional_t<kPortableTier, affine_traceback::RowFill,
                                    affine_traceback::DiagonalVectorFill<TracebackOps>>;

// The four scores narrowed to the cell type: the width rule makes it exact.
template <bool local>
struct FullPath {
    template <class T>
    struct At {
        static AlignmentPath run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                                 int64_t gap_open, int64_t gap_extend) {
            return affine_traceback::full_path<T, local, FullFill>(
                pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(),
                {T(match), T(mismatch), T(gap_open), T(gap_extend)});
        }
    };
};

}  // namespace

template <bool local>
AlignmentPath affine_full_traceback_by_width(nb::handle query, nb::handle target, int64_t match,
                                             int64_t mismatch, int64_t gap_open,
                                             int64_t gap_extend, uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    return by_score_width<FullPath<local>::template At>(pair.width, kWidthMessage, pair, match,
                                                        mismatch, gap_open, gap_extend);
}

template AlignmentPath affine_full_traceback_by_width<true>(nb::handle, nb::handle, int64_t,
                                                            int64_t, int64_t, int64_t, uint32_t);
template AlignmentPath affine_full_traceback_by_width<false>(nb::handle, nb::handle, int64_t,
                                                             int64_t, int64_t, int64_t, uint32_t);

QV_NAMESPACE_END
