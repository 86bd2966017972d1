// Python function of the global (Needleman-Wunsch) score of one pair, and
// its linear-gap road.
#include "farrar/global_score.hpp"

#include "farrar/affine_scores.hpp"
#include "farrar/global_exact.hpp"
#include "farrar/linear_scores.hpp"
#include "farrar/score_args.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "intake/encode.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"

QV_NAMESPACE_BEGIN

int64_t global_linear_score(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                            int64_t gap, uint32_t width) {
    // A positive gap is scored exactly over tokens of the kernel width, so
    // any number of distinct symbols is fine and no width floor applies.
    // The portable tier scores every linear gap that way.
    if (gap > 0 || kPortableTier) {
        const EncodedPair pair = encode_pair(query, target, match, mismatch, gap, gap, width);
        return diagonal_global_score_by_width(pair, match, mismatch, gap);
    }
    if (width != 0)
        require_str_width_floor(query, target, width);
    PairLease lease;
    PreparedPair &pair = lease.get();
    prepare_pair_into(pair, query, target, match, mismatch, gap, gap, width, false);
    return farrar_global_linear_score_by_width(pair, match, mismatch, gap);
}

void bind_needleman_wunsch_score(nb::module_ &m) {
    def_row<Args::A>(
        m, "needleman_wunsch_score",
        [](nb::object query, nb::object target, int64_t match_score, int64_t mismatch_score,
           int64_t gap_score, nb::object gap_open_score, nb::object gap_extend_score,
           nb::object width) -> int64_t {
            const LocalScoreArgs a =
                convert_local_args(gap_score, gap_open_score, gap_extend_score, width);
            if (a.open != a.extend)
                return farrar_global_affine_pair_score(query, target, match_score,
                                                       mismatch_score, a.open, a.extend,
                                                       a.width);
            return global_linear_score(query, target, match_score, mismatch_score, a.open,
                                       a.width);
        });
}

QV_NAMESPACE_END
