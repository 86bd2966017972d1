// Width drivers of the bounded-memory CIGAR kernels for this build's vector
// operations, and the global CIGAR router.
#include "traceback/bounded_cigar.hpp"

#include QV_BACKEND_HEADER
#include "farrar/width_table.hpp"
#include "farrar_preprocess/prepared_pair.hpp"
#include "module/runtime.hpp"
#include "traceback/affine_paths.hpp"
#include "traceback/alignment_entry.hpp"
#include "traceback/checkpointed_affine.hpp"
#include "traceback/hirschberg.hpp"
#include "traceback/local_window.hpp"
#include "traceback/profile_path.hpp"
#include "traceback/traceback_ops.hpp"

QV_NAMESPACE_BEGIN

namespace {

// Shared by every driver below, so a width the pair builder never gives raises the same
// RuntimeError text whichever route is taken.
constexpr const char *kWidthMessage = "unsupported profile traceback width";

// Adapter that by_score_width instantiates for the chosen token type T: it converts the int64
// scores to T and hands the pair's channel ids and lengths to the global linear kernel.
template <class T>
struct GlobalLinear {
    static std::string run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                           int64_t gap, bool narrow) {
        return global_linear_cigar<T, TracebackOps>(pair.query.data(), pair.query.size(),
                                                    pair.target.data(), pair.target.size(),
                                                    T(match), T(mismatch), T(gap), narrow);
    }
};

// The window kernel's empty optional passes through untouched, so the caller decides the fallback.
template <class T>
struct LocalWindow {
    static std::optional<std::string> run(const PreparedPair &pair, int64_t match,
                                          int64_t mismatch, int64_t gap) {
        return local_linear_window_cigar<T, TracebackOps>(pair.query.data(), pair.query.size(),
                                                          pair.target.data(), pair.target.size(),
                                                          T(match), T(mismatch), T(gap));
    }
};

// by_score_width takes a template of one type parameter, so the mode is fixed here and At<T> is
// handed over; the kernel's flag means global, hence !local.
template <bool local>
struct Checkpointed {
    template <class T>
    struct At {
        static std::string run(const PreparedPair &pair, int64_t match, int64_t mismatch,
                               int64_t open, int64_t extend) {
            return affine_checkpointed_traceback<T, TracebackOps, !local>(
                pair.query.data(), pair.query.size(), pair.target.data(), pair.target.size(),
                T(match), T(mismatch), T(open), T(extend));
        }
    };
};

}  // namespace

// The linear gap goes in as both opening and extension; pair.width, as settled by prepare_pair,
// picks the kernel.
std::string global_linear_cigar_by_width(nb::handle query, nb::handle target, int64_t match,
                                         int64_t mismatch, int64_t gap, uint32_t width,
                                         bool narrow) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return by_score_width<GlobalLinear>(pair.width, kWidthMessage, pair, match, mismatch, gap,
                                        narrow);
}

std::optional<std::string> local_linear_window_cigar_by_width(nb::handle query,
                                                              nb::handle target, int64_t match,
                                                              int64_t mismatch, int64_t gap,
                                                              uint32_t width) {
    const PreparedPair pair = prepare_pair(query, target, match, mismatch, gap, gap, width);
    return by_score_width<LocalWindow>(pair.width, kWidthMessage, pair, match, mismatch, gap);
}

template <bool local>
std::string affine_checkpointed_cigar(nb::handle query, nb::handle target, int64_t match,
                                      int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                      uint32_t width) {
    const PreparedPair pair =
        prepare_pair(query, target, match, mismatch, gap_open, gap_extend, width);
    // The template keyword is needed because At is a member template of a dependent type.
    return by_score_width<Checkpointed<local>::template At>(pair.width, kWidthMessage, pair,
                                                            match, mismatch, gap_open,
                                                            gap_extend);
}

// Explicit instantiations for both modes, since the header only declares the template and its two
// aliases name these.
template std::string affine_checkpointed_cigar<true>(nb::handle, nb::handle, int64_t, int64_t,
                                                     int64_t, int64_t, uint32_t);
template std::string affine_checkpointed_cigar<false>(nb::handle, nb::handle, int64_t, int64_t,
                                                      int64_t, int64_t, uint32_t);

// Example: gap_open -5 and gap_extend -1 take the affine route; -2 and -2 take the bounded linear
// kernels; 1 and 1 take the full-matrix path and keep only its CIGAR.
std::string global_cigar(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                         int64_t gap_open, int64_t gap_extend, uint32_t width) {
    // The processor check comes before any input is read, so all three routes below run after it.
    backend_available();
    if (gap_open != gap_extend) {
        // Only the affine route snapshots the pair here; the linear routes pass the original
        // handles to their own pair builders.
        const PairSnapshot pair = snapshot_pair(query, target);
        return global_affine_cigar(pair.query, pair.target, match, mismatch, gap_open,
                                   gap_extend, width);
    }
    if (gap_open <= 0)
        return global_linear_cigar_by_width(query, target, match, mismatch, gap_open, width);
    // A positive linear gap builds the whole profile path and keeps only its CIGAR text.
    return global_linear_profile_path(query, target, match, mismatch, gap_open, width).cigar;
}

QV_NAMESPACE_END
