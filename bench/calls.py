"""Fixed cost of one call: the binding layer's argument conversions, the
checks and the result conversion, on inputs so small that the kernels take
almost no time.

Prints one table, a row per function and tier this processor runs: ns per
call.  With "--baseline DIR" the build in DIR (first on the module path)
runs the same calls too, and the table adds its ns per call and the ratio
baseline / new; a DIR without another installed build stops the bench.
Each build runs in its own interpreter, the two taking turns for a number
of rounds (3 unless "--rounds N"); each keeps its fastest time.
Run: .venv/bin/python bench/calls.py [--baseline DIR] [--rounds N] [--dry-run]
"""

import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import (command_line, print_side_by_side, ratio_note,  # noqa: E402
                    runnable_tiers, side_by_side, timed)

AFFINE = {"gap_open_score": -2, "gap_extend_score": -1}


def cases(t):
    """(label, zero-argument call) pairs of one tier module."""
    q, s = b"ACGTAC", b"ACGAAC"
    rows = [
        ("smith_waterman_score", lambda: t.smith_waterman_score(q, s)),
        ("smith_waterman_score affine", lambda: t.smith_waterman_score(q, s, **AFFINE)),
        ("smith_waterman_farrar_score", lambda: t.smith_waterman_farrar_score(q, s)),
        ("needleman_wunsch_score", lambda: t.needleman_wunsch_score(q, s)),
        ("needleman_wunsch_score affine", lambda: t.needleman_wunsch_score(q, s, **AFFINE)),
        ("smith_waterman_path", lambda: t.smith_waterman_path(q, s)),
        ("needleman_wunsch_path_info", lambda: t.needleman_wunsch_path_info(q, s)),
        ("smith_waterman_cigar", lambda: t.smith_waterman_cigar(q, s)),
        ("needleman_wunsch_cigar", lambda: t.needleman_wunsch_cigar(q, s)),
        ("levenshtein_score", lambda: t.levenshtein_score(q, s)),
        ("levenshtein_score cutoff", lambda: t.levenshtein_score(q, s, score_cutoff=2)),
        ("levenshtein_scores 1", lambda: t.levenshtein_scores(q, [s])),
        ("levenshtein_normalized_scores 1", lambda: t.levenshtein_normalized_scores(q, [s])),
        ("damerau_levenshtein_score", lambda: t.damerau_levenshtein_score(q, s)),
        ("damerau_levenshtein_normalized_score",
         lambda: t.damerau_levenshtein_normalized_score(q, s)),
        ("hamming_score", lambda: t.hamming_score(q, s)),
        ("hamming_normalized_score", lambda: t.hamming_normalized_score(q, s)),
        ("indel_score", lambda: t.indel_score(q, s)),
        ("indel_normalized_score", lambda: t.indel_normalized_score(q, s)),
        ("true_damerau_levenshtein_score", lambda: t.true_damerau_levenshtein_score(q, s)),
        ("true_damerau_levenshtein_normalized_score",
         lambda: t.true_damerau_levenshtein_normalized_score(q, s)),
    ]
    try:
        p = t._prepare_smith_waterman_farrar_score(q, s)
        a = t._prepare_smith_waterman_affine_score(q, s, **AFFINE)
        g = t._prepare_needleman_wunsch_affine_score(q, s, **AFFINE)
        rows += [
            ("_prepare_smith_waterman_farrar_score",
             lambda: t._prepare_smith_waterman_farrar_score(q, s)),
            ("_smith_waterman_farrar_score_prepared",
             lambda: t._smith_waterman_farrar_score_prepared(p)),
            ("_smith_waterman_affine_score_prepared",
             lambda: t._smith_waterman_affine_score_prepared(a)),
            ("_needleman_wunsch_affine_score_prepared",
             lambda: t._needleman_wunsch_affine_score_prepared(g)),
        ]
    except RuntimeError:
        pass
    if hasattr(t, "_prepare_smith_waterman_scores"):
        b = t._prepare_smith_waterman_scores(q, [s])
        ab = t._prepare_needleman_wunsch_affine_scores(q, [s], **AFFINE)
        rows += [
            ("_smith_waterman_scores_prepared 1", lambda: t._smith_waterman_scores_prepared(b)),
            ("_needleman_wunsch_affine_scores_prepared 1",
             lambda: t._needleman_wunsch_affine_scores_prepared(ab)),
        ]
    if t.__name__ != "quorvan._tierd":
        qs = [q, s]
        rows += [
            ("cdist 2 x 2", lambda: t.cdist(qs, qs, scorer=0)),
            ("cdist_top_k 2 x 2", lambda: t.cdist_top_k(qs, qs, scorer=1, k=1)),
        ]
    return rows


def measure():
    """{tier: {label: seconds per call}} of this interpreter's build."""
    out = {}
    for name, tier in runnable_tiers():
        rows = {}
        for label, call in cases(tier):
            call()
            rows[label] = min(timed(call, 0.05) for _ in range(3))
        out[name] = rows
    return out


def main():
    args = command_line(__doc__, baseline=True, rounds=3, worker=True).parse_args()
    if args.worker:
        print(json.dumps(measure()))
        return
    rounds, new, old = side_by_side(__file__, args)
    print(f"fixed cost of one call (ns per call, fastest of {rounds} "
          f"{'alternating ' if old else ''}rounds{ratio_note(old)})")
    print_side_by_side(new, old, "function", 44, "ns", 1e9, ">8.0f")


if __name__ == "__main__":
    main()
