// The full-matrix affine fill on anti-diagonal vectors: the fill policy of
// the full affine tracebacks for builds with vector operations.  It computes
// the same cells and direction bytes as the row-order fill (the source is
// the first of diagonal, F, E that equals H, which is the strict-greater
// rule; an extension bit is set where the extension reaches the opening) and
// keeps them diagonal by diagonal; the walk reads them through the accessor.
// Reach it only after the processor check.  Include the build's backend
// header first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/config.hpp"
#include "traceback/affine_diagonals.hpp"
#include "traceback/affine_full_traceback.hpp"

QV_NAMESPACE_BEGIN

namespace affine_traceback {

// Direction bytes by anti-diagonal d = i + j: the cells of rows
// lo(d) = max(0, d - m) .. min(n, d) from start[d] on, borders included.
template <class T>
struct DiagonalFill {
    std::unique_ptr<uint8_t[]> dirs;
    std::vector<uint64_t> start;
    uint64_t m = 0;
    End<T> end;
    uint8_t operator()(uint64_t i, uint64_t j) const {
        const uint64_t d = i + j;
        return dirs[start[d] + (i - (d > m ? d - m : 0))];
    }
};

template <template <class> class Ops>
struct DiagonalVectorFill {
    template <class T, bool local>
    static DiagonalFill<T> run(const uint8_t *query, uint64_t n, const uint8_t *target,
                               uint64_t m, const Scores<T> &p) {
        using namespace checkpoint_detail;
        DiagonalFill<T> out;
        out.dirs = allocate_directions(n, m);
        out.start.resize(n + m + 1);
        out.m = m;
        const checkpoint_detail::Scores<T> s{p.match, p.mismatch, p.open, p.extend};
        const std::vector<T> qt = query_lanes<T>(query, 0, n);
        const std::vector<T> rt = reversed_lanes<T>(target, m);
        std::vector<T> h_top(m + 1, T(0)), f_top(m + 1, kMinusInf<T>);
        if constexpr (!local)
            for (uint64_t j = 1; j <= m; ++j) h_top[j] = border_gap(j, p);
        DiagonalBuffers<T> buf(n + 1);
        uint8_t *const bytes = out.dirs.get();
        uint64_t offset = 0;
        End<T> &best = out.end;
        affine_band_sweep<T, Ops, !local, true>(
            qt.data(), n, rt.data(), m, s, 0, h_top.data(), f_top.data(), buf,
            [&](uint64_t d, uint64_t lo, uint64_t hi, const T *h, const T *, const T *code,
                T top) {
                out.start[d] = offset;
                uint8_t *const row = bytes + offset;
                const uint64_t count = hi - lo + 1;
                for (uint64_t k = 0; k < count; ++k) row[k] = uint8_t(code[k]);
                // The border cells, which the sweep leaves without a code.
                if (lo == 0)
                    row[0] = local || d == 0 ? 0 : d == 1 ? 3 : 3 | kInsertionExtends;
                if (d >= 1 && d <= n)
                    row[d - lo] = local ? 0 : d == 1 ? 2 : 2 | kDeletionExtends;
                offset += count;
                if constexpr (local) {
                    // The first cell in row-major order with the best score:
                    // the smallest row of this diagonal that reaches it,
                    // against the row found before (same row: an earlier
                    // diagonal, so an earlier column).
                    if (top > 0 && top >= best.score) {
                        uint64_t r = std::max<uint64_t>(1, lo);
                        while (h[r - lo] != top) ++r;
                        if (top > best.score || r < best.i) {
                            best.score = top;
                            best.i = r;
                            best.j = d - r;
                        }
                    }
                } else if (d == n + m) {
                    best.score = h[n - lo];
                    best.i = n;
                    best.j = m;
                }
            });
        return out;
    }
};

}  // namespace affine_traceback

// The full-matrix affine tracebacks of affine_full_traceback.hpp on the
// anti-diagonal fill: the same records.
template <class T, template <class> class Ops>
AlignmentPath local_affine_traceback_full_path_on(const uint8_t *query, uint64_t n,
                                                  const uint8_t *target, uint64_t m, T match,
                                                  T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_path<T, true, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

template <class T, template <class> class Ops>
AlignmentPath global_affine_traceback_full_path_on(const uint8_t *query, uint64_t n,
                                                   const uint8_t *target, uint64_t m, T match,
                                                   T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_path<T, false, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

template <class T, template <class> class Ops>
AffineTraceResult local_affine_traceback_full_on(const uint8_t *query, uint64_t n,
                                                 const uint8_t *target, uint64_t m, T match,
                                                 T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_result<T, true, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

template <class T, template <class> class Ops>
AffineTraceResult global_affine_traceback_full_on(const uint8_t *query, uint64_t n,
                                                  const uint8_t *target, uint64_t m, T match,
                                                  T mismatch, T gap_open, T gap_extend) {
    return affine_traceback::full_result<T, false, affine_traceback::DiagonalVectorFill<Ops>>(
        query, n, target, m, {match, mismatch, gap_open, gap_extend});
}

QV_NAMESPACE_END
