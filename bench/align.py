"""Striped local alignment throughput (smith_waterman_farrar_score).

Prints one table: pair size, kernel width, seconds per call, GCUPS (billions
of matrix cells per second) and the speed-up over the pure Python dynamic
program of tests/reference.py, whose cell rate is measured on a smaller
pair in the same run.  The 1000 x 10000 pair needs at least 16-bit lanes
with the default scores (its score bound is 22000); a 60 x 60 pair scored
with match 1 (bound 120) shows the 8-bit lanes too, where the call's fixed
cost weighs much more.
A second table scores pairs of the same sizes with affine gaps (open -2,
extend -1; the 30 x 30 pair with match 1, so that 8-bit lanes serve it):
the striped affine kernel against the module's own scalar Gotoh kernel on
the same inputs (through `_test_gotoh_local_score`, present in builds made
by scripts/setup.sh; the column is left out without it).
The first table has a row per tier this processor runs, with the ratio to
the first (best) tier on the same pair and width.
A third table scores the same pairs globally (needleman_wunsch_score) beside
the local score (smith_waterman_farrar_score) of the same gap model, width
and tier: linear gaps with the default scores, affine gaps with open -2 and
extend -1, and the ratio global / local; the last column is the affine
kernel's rate over the linear one of the same function.
A fourth table scores prepared objects (300 x 300 and 1000 x 10000, every
width the score bound allows) beside the one-shot call of the same
function, inputs and width: the ratio is one-shot time over prepared time.
A fifth table scores prepared batch objects (a 300-symbol query against
10,000 targets of 300, every width the bound allows) beside the many-target
call of the same function, inputs and width, for the tiers that have them:
the ratio is many-target time over prepared time.
A many-target table scores one query against many targets (smith_waterman_scores,
needleman_wunsch_scores; linear and affine gaps) on every tier: the batch
road of the tiers that have it (one channel and one width for all targets)
or the per-target road of those that do not (_tierb, _tierd); the ratio is
the rate over the first tier's on the same call.
A sixth table times the whole-alignment functions (linear gaps, full
direction matrix) on 1000 x 1000 DNA, random and similar (10% of the
symbols edited): needleman_wunsch_path and _path_info with the default
scores, smith_waterman_path with gap 1; the ratio is the score function's
time on the same arguments over the path function's.
A sixth table traces local alignments with gap -1 (smith_waterman_path,
smith_waterman_path_info, smith_waterman_cigar: the masked striped traceback
on the tiers that take it) on 1000 x 1000 and 1000 x 10000 DNA at widths
16/32/64 and a 60 x 60 pair (match 1) at width 8, beside
smith_waterman_score on the same pair and width; "slower" is the score
call's rate over the traceback's, "plane B/cell" the direction planes'
bytes per matrix cell (2 words per column and segment of `lanes` cells).
On _tierd two more tables: global affine scores (open -2, extend -1) on
packed words at 8, 16 and 32 bits against the width=64 scalar kernel on the
same pairs, and the many-target functions (_tierd scores target by target)
in targets per second against _tiera's batch road on the same inputs.
A last table times the bounded-memory CIGAR routes of the tiers that have
them (needleman_wunsch_cigar, smith_waterman_trade_cigar and the two
checkpointed affine functions, default scores) on random DNA of 1000 x 1000,
10,000 x 10,000 and 20,000 x 20,000: GCUPS, the ratio of their time to the
score function of the same gaps (needleman_wunsch_score or
smith_waterman_score), and the peak resident growth of one call in a fresh
process.
A batch table scores one 300-symbol query against 10,000 random targets of
300 symbols with each many-target function (smith_waterman_scores,
smith_waterman_farrar_scores, needleman_wunsch_scores, smith_waterman_top_k
with k=10) beside a Python loop of its single-pair function on the same
inputs and width (top-k: smith_waterman_score, then a sort), linear
(default scores) and affine (open -2, extend -1) gaps, at the automatic
width (16) and at 32 and 64; a 40 x 40 set with match 1 shows 8-bit lanes
(linear).  GCUPS of both and the ratio loop time / batch time, per tier
that has the batch road (_tierd scores target by target).
A tier path table times smith_waterman_path/_path_info and
needleman_wunsch_path/_path_info with open -3 and extend -1 on every tier
(each takes its own route: striped, full matrix, or score with a band) on
1000 x 1000 and 1000 x 10000 random DNA, beside the tier's score function of
the same gaps; "slower" is the score's rate over the path function's.
An affine path table traces affine alignments (smith_waterman_path,
needleman_wunsch_path; the striped affine traceback on the tiers that take
it) on random 1000 x 1000 and 1000 x 10000 DNA at widths 16/32/64, with
open -3 / extend -1 (closed-form correction) and open -1 / extend -3 (lazy
correction), beside the affine score function of the same algorithm, pair
and width; "x score" is the path call's time over the score call's.
An affine-traceback table times the affine CIGAR, path-information, path
and prepared tracing functions (open -3, extend -1) on 1000 x 1000 DNA,
similar (10% edited: the band serves) and random (the band misses, the full
matrix serves), local and global, beside the affine score function on the
same pair; the ratio is the traceback's time over the score's.
A lane-width table scores one pair at a time (smith_waterman_score,
needleman_wunsch_score; match 2, mismatch -1) with linear gaps (-1), affine
gaps (open -5, extend -1; open -11, extend -1) and linear gaps of -3 with
mismatch -3 (local scores that fit 8 bits) on 1000 x 10000 and 300 x 10000
random DNA, 5000 x 5000 similar protein-like sequences (20 letters) and
100 x 100 DNA, on every tier: GCUPS and the ratio to the build before the
kernels took their lanes from the score (stored figures; * marks a
"before" measured in the same run at the old automatic width, for linear
models whose kernels did not change).
Run: .venv/bin/python bench/align.py [MODE] [--dry-run]  (--help lists the
modes; only the affine path table: add
"affine"; only the affine tracebacks: add "tracebacks"; only the tier path
table: add "paths"; only the _tierd tables: add "tierd";
only the batch table: add "batch"; only the tables of the plain run that
have no mode of their own (the first tables, prepared objects, paths and
local tracebacks): add "core"; only the lane-width table: add "lanes";
only the prepared batch table: add
"prepared"; only the bounded-memory table: add "bounded"; only the many-target
table: add "many"; only the per-call table: add "calls"; only the
many-target per-cell table: add "cells")
A per-call table times the three single-pair functions on 100 x 100 random
DNA (linear and affine gaps) in ns per call, per tier.  A per-cell table
scores one 300-symbol query against 10,000 targets of 150-450 symbols with
each many-target function beside a Python loop of its single-pair function
on the same inputs: GCUPS of both and the ratio (many-target rate over the
loop's), per tier.
`align.py cigars [--baseline DIR] [--rows TEXT]` times the CIGAR rows (those
whose case contains TEXT) of the band that
holds every optimal alignment (needleman_wunsch_cigar with unit costs
0 / -1 / -1 on 10%-edited DNA of 1,000, 5,000 and 20,000 and on random DNA
of 5,000; default scores on 1,000 and 10,000 similar and random;
needleman_wunsch_path_info; affine local CIGARs on random and planted
pairs of 1,000 and 5,000, whose alignments leave the main diagonal; affine
global CIGARs on random and similar pairs of 1,000 and 5,000; local
linear rows on 10,000 x 10,000 DNA with 3% edits: score, CIGAR, trade CIGAR
and path information beside the affine CIGAR of the pair, and the CIGAR of
random pairs of 1,000 and 5,000)
beside the installed build in DIR when "--baseline DIR" is given, which
runs the same inputs in a subprocess; the ratio is baseline time over this
build's.  `align.py local-bytes [--baseline DIR]` times smith_waterman_score
on the byte lanes' roads, the same way.  Without --baseline these modes
print this build's times alone; a DIR without another installed build
stops them before any table (--dry-run: only the line naming the builds).
A many-20-letter table (add "manyaa"; "--baseline DIR" runs the build in
DIR in a subprocess on the same inputs; "--rounds N" alternates the sides N
times and keeps each row's fastest) scores a 300-symbol protein-like
query against 5,000 targets of 300 (20 letters; random, and with every
tenth target a 10%-edited copy of the query, whose scores overflow 8-bit
lanes) with smith_waterman_scores, needleman_wunsch_scores and
smith_waterman_top_k, linear (-1) and affine (-11/-1) gaps, on every tier:
ms per call, new and baseline, and the ratio baseline / new.
A prepared-call table (add "precalls"; "--baseline DIR" and "--rounds N" as above) times
every prepared class against its one-shot function on the same inputs
(100, 300 and 1000 symbols, DNA and 20 letters; batch classes against the
many-target function on 200 targets of the same length): prepared time /
one-shot time per build, at most 1.0 when the prepared object runs the
one-shot call's kernels, and the ratio of the baseline's prepared time to
the new one.
"""

import argparse
import json
import pathlib
import random
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
from timing import (begin, command_line, common_options, no_rows, runnable_tiers,  # noqa: E402
                    side_env, tiers_having, timed)
from reference import smith_waterman  # noqa: E402


def dna(rng, n):
    return bytes(rng.choice(b"ACGT") for _ in range(n))


# The modes, each one table or a few of the plain run, or one of its own.
MODES = {
    "core": "the tables of the plain run that have no mode of their own (the first "
            "tables, prepared objects, paths and local tracebacks)",
    "batch": "the batch table: many-target functions against a loop of single pairs",
    "prepared": "the prepared batch table (the tiers with prepared batch classes)",
    "many": "the many-target table: one query against many targets on every tier",
    "affine": "the affine path table",
    "paths": "the tier path table",
    "tracebacks": "the affine-traceback table",
    "tierd": "the _tierd tables",
    "bounded": "the bounded-memory CIGAR table",
    "lanes": "the lane-width table",
    "calls": "the per-call table",
    "cells": "the many-target per-cell table",
    "local-bytes": "smith_waterman_score on the byte lanes' roads",
    "cigars": "the CIGAR rows of the band that holds every optimal alignment",
    "manyaa": "the many-20-letter table (not in the plain run)",
    "precalls": "the prepared-call table (not in the plain run)",
}
# The modes that take --baseline DIR, with the default of their --rounds N
# (None: no such option).
COMPARED = {"local-bytes": None, "cigars": None, "manyaa": 1, "precalls": 1}
# What the measuring children of those modes print (--worker MODE).
WORKERS = ("manyaa", "precalls", "local-bytes", "cigars")
# Why a many-target table of the fast roads has no row.
ONLY_TIERD = "_tierd, the only tier here, scores target by target (mode tierd times it)"


def arguments():
    parser = command_line(__doc__, alone="the plain run times this build alone; the modes "
                          + ", ".join(COMPARED) + " take --baseline DIR")
    parser.add_argument("--worker", choices=WORKERS, help=argparse.SUPPRESS)
    parser.add_argument("--worker-rows", default="", help=argparse.SUPPRESS)
    modes = parser.add_subparsers(dest="mode", metavar="MODE",
                                  title="modes (none: the plain run, every table but "
                                        "manyaa's and precalls')")
    parser.usage = "%(prog)s [-h] [--dry-run] [MODE [the mode's options]]"
    for mode, about in MODES.items():
        sub = modes.add_parser(mode, help=about, description=about)
        common_options(sub, baseline=mode in COMPARED, rounds=COMPARED.get(mode),
                       alone=f"the {mode} mode times this build alone", in_mode=True)
        if mode == "cigars":
            sub.add_argument("--rows", default="", metavar="TEXT",
                             help="only the rows whose case contains TEXT")
    return parser.parse_args()


def main():
    args = arguments()
    rng = random.Random(7)
    if args.worker:
        return worker(args.worker, args.worker_rows)
    mode = args.mode
    # cigars times the package's own tier; manyaa leaves out _tierd.
    baseline = begin(args, None if mode == "cigars" else "each",
                     skip=("_tierd",) if mode == "manyaa" else ())
    if mode in ("manyaa", "precalls"):
        return against_baseline(mode, baseline, args.rounds)
    if mode == "cigars":
        return band_cigar_rows(baseline, args.rows)
    tiers = runnable_tiers()
    if mode == "local-bytes":
        return local_byte_rows(tiers, baseline)
    tables = {
        "tierd": lambda: portable_rows(rng, tiers),
        "batch": lambda: batch_rows(rng, tiers),
        "prepared": lambda: prepared_batch_rows(tiers, rng),
        "bounded": lambda: bounded_rows(tiers),
        "many": lambda: many_target_cases(rng, tiers),
        "affine": lambda: affine_path_rows(tiers, rng),
        "paths": lambda: tier_path_rows(tiers, rng),
        "tracebacks": lambda: affine_traceback_rows(tiers, rng),
        "lanes": lambda: lane_width_rows(tiers),
        "calls": lambda: call_cost_rows(rng, tiers),
        "cells": lambda: many_target_cell_rows(rng, tiers),
    }
    if mode in tables:
        return tables[mode]()
    plain(rng, tiers, core_only=mode == "core")


def plain(rng, tiers, core_only):
    """The plain run's tables (`core_only`: those that have no mode of
    their own)."""
    small_q, small_t = dna(rng, 100), dna(rng, 400)
    ref_cells_per_s = len(small_q) * len(small_t) / timed(
        lambda: smith_waterman(small_q, small_t), 1.0)

    print(f"backend: {quorvan.backend_name}; tiers: {', '.join(n for n, _ in tiers)}")
    print(f"python reference: {ref_cells_per_s / 1e6:.2f} Mcells/s on {len(small_q)} x {len(small_t)}")
    print(f"{'tier':>6} {'pair':>12} {'width':>6} {'s/call':>10} {'GCUPS':>8} {'vs python':>10} "
          f"{'vs first tier':>14}")
    cases = [(dna(rng, 1000), dna(rng, 10000), 2, (16, 32, 64)),
             (dna(rng, 60), dna(rng, 60), 1, (8, 16, 32, 64))]
    first = {}
    for name, tier in tiers:
        sw = tier.smith_waterman_farrar_score
        for q, t, match, widths in cases:
            for width in widths:
                per_call = timed(lambda: sw(q, t, match_score=match, width=width))
                cells = len(q) * len(t) / per_call
                key = (len(q), len(t), width)
                first.setdefault(key, cells)
                print(f"{name:>6} {len(q):>5} x {len(t):<5} {width:>6} {per_call:>10.2e} "
                      f"{cells / 1e9:>8.2f} {cells / ref_cells_per_s:>9.0f}x "
                      f"{cells / first[key]:>13.2f}x")

    affine_cases = [(dna(rng, 1000), dna(rng, 10000), 2, (16, 32, 64)),
                    (dna(rng, 30), dna(rng, 30), 1, (8, 16, 32, 64))]
    affine_rows(affine_cases)
    global_rows(tiers, affine_cases)
    prepared_rows(tiers, [(dna(rng, 300), dna(rng, 300)), (dna(rng, 1000), dna(rng, 10000))])
    if core_only:
        path_rows(tiers, rng)
        return traceback_rows(tiers, [(dna(rng, 1000), dna(rng, 1000), 2, (16, 32, 64)),
                                      (dna(rng, 1000), dna(rng, 10000), 2, (16, 32, 64)),
                                      (dna(rng, 60), dna(rng, 60), 1, (8,))])
    batch_rows(rng, tiers)
    prepared_batch_rows(tiers, rng)
    many_target_cases(rng, tiers)
    path_rows(tiers, rng)
    tier_path_rows(tiers, rng)
    traceback_rows(tiers, [(dna(rng, 1000), dna(rng, 1000), 2, (16, 32, 64)),
                           (dna(rng, 1000), dna(rng, 10000), 2, (16, 32, 64)),
                           (dna(rng, 60), dna(rng, 60), 1, (8,))])
    affine_path_rows(tiers, rng)
    portable_rows(rng, tiers)
    bounded_rows(tiers)
    affine_traceback_rows(tiers, rng)
    lane_width_rows(tiers)
    call_cost_rows(rng, tiers)
    many_target_cell_rows(rng, tiers)
    local_byte_rows(tiers, None)
    band_cigar_rows(None, "")


def affine_traceback_rows(tiers, rng):
    q = dna(rng, 1000)
    pairs = [("similar", q, similar(rng, q, 0.10)), ("random", q, dna(rng, 1000))]
    gaps = {"gap_open_score": -3, "gap_extend_score": -1}
    kinds = [("smith_waterman", "local"), ("needleman_wunsch", "global")]
    print()
    print("affine tracebacks (open -3, extend -1) vs the affine score (traceback time / score time)")
    print(f"{'tier':>6} {'function':>38} {'pair':>8} {'s/call':>10} {'GCUPS':>7} {'ratio':>7}")
    for name, tier in tiers_having(tiers, "_prepare_smith_waterman_affine_cigar"):
        for prefix, _ in kinds:
            for label, a, b in pairs:
                cells = len(a) * len(b)
                score = timed(lambda: getattr(tier, prefix + "_score")(a, b, **gaps))
                prepared = getattr(tier, f"_prepare_{prefix}_affine_cigar")(a, b, **gaps)
                roads = [(prefix + "_cigar", lambda: getattr(tier, prefix + "_cigar")(a, b, **gaps)),
                         (prefix + "_path_info",
                          lambda: getattr(tier, prefix + "_path_info")(a, b, **gaps)),
                         (prefix + "_path", lambda: getattr(tier, prefix + "_path")(a, b, **gaps)),
                         (f"_{prefix}_affine_cigar_prepared",
                          lambda: getattr(tier, f"_{prefix}_affine_cigar_prepared")(prepared))]
                for fn, call in roads:
                    per_call = timed(call)
                    print(f"{name:>6} {fn:>38} {label:>8} {per_call:>10.2e} "
                          f"{cells / per_call / 1e9:>7.2f} {per_call / score:>7.2f}")
                print(f"{name:>6} {prefix + '_score':>38} {label:>8} {score:>10.2e} "
                      f"{cells / score / 1e9:>7.2f} {1.0:>7.2f}")


AFFINE_PATHS = [("smith_waterman_path", "smith_waterman_score"),
                ("needleman_wunsch_path", "needleman_wunsch_score")]


def affine_path_rows(tiers, rng):
    """Affine whole alignments against the affine score function of the
    same algorithm, pair and width, in both correction forms."""
    print()
    print("affine path functions (random DNA) vs the affine score function; "
          "closed: open -3 extend -1, lazy: open -1 extend -3")
    print(f"{'tier':>6} {'function':>22} {'pair':>13} {'width':>6} {'form':>7} {'s/call':>10} "
          f"{'GCUPS':>7} {'x score':>8}")
    pairs = [(dna(rng, 1000), dna(rng, 1000)), (dna(rng, 1000), dna(rng, 10000))]
    for name, tier in tiers_having(tiers, "needleman_wunsch_path"):
        for q, t in pairs:
            for width in (16, 32, 64):
                for form, (o, x) in (("closed", (-3, -1)), ("lazy", (-1, -3))):
                    kw = dict(gap_open_score=o, gap_extend_score=x, width=width)
                    for path_name, score_name in AFFINE_PATHS:
                        path, score = getattr(tier, path_name), getattr(tier, score_name)
                        try:
                            path(q, t[:2], **kw)
                            score(q, t, **kw)
                        except (NotImplementedError, ValueError):
                            continue  # no route, or a width below the pair's
                        seconds = timed(lambda: path(q, t, **kw), 0.5)
                        ratio = seconds / timed(lambda: score(q, t, **kw), 0.5)
                        print(f"{name:>6} {path_name:>22} {len(q):>5} x {len(t):<6} {width:>6} "
                              f"{form:>7} {seconds:>10.2e} "
                              f"{len(q) * len(t) / seconds / 1e9:>7.2f} {ratio:>7.1f}x")


BOUNDED_ROUTES = [
    ("needleman_wunsch_cigar", "needleman_wunsch_score"),
    ("smith_waterman_trade_cigar", "smith_waterman_score"),
    ("_needleman_wunsch_affine_checkpointed_cigar", "needleman_wunsch_score"),
    ("_smith_waterman_affine_checkpointed_cigar", "smith_waterman_score"),
]

PEAK_SCRIPT = """
import random, sys
import quorvan.{tier} as t
rng = random.Random(int(sys.argv[2]))
a = bytes(rng.choice(b"ACGT") for _ in range(int(sys.argv[2])))
b = bytes(rng.choice(b"ACGT") for _ in range(int(sys.argv[2])))
f = getattr(t, sys.argv[1])
def status_kib(field):
    with open("/proc/self/status") as fh:
        for line in fh:
            if line.startswith(field + ":"):
                return int(line.split()[1])

f(a[:50], b[:50])
# The high-water mark restarts at the current resident size (a forked and
# exec'd child inherits its parent's in ru_maxrss, so that is no measure).
before = status_kib("VmRSS")
with open("/proc/self/clear_refs", "w") as fh:
    fh.write("5")
f(a, b)
print(status_kib("VmHWM") - before)
"""


def bounded_rows(tiers):
    """GCUPS and peak memory of the bounded-memory CIGAR routes, with their
    time over the score function's on the same pair."""
    import subprocess

    print()
    print("bounded-memory CIGAR routes (default scores), random DNA; peak = resident growth of one call")
    print(f"{'tier':>6} {'function':>44} {'pair':>13} {'GCUPS':>7} {'x score':>8} {'peak MB':>8}")
    if not any(hasattr(tier, fn) for _, tier in tiers for fn, _ in BOUNDED_ROUTES):
        no_rows("no tier it runs has a bounded-memory CIGAR route")
    for name, tier in tiers:
        for size in (1000, 10000, 20000):
            rng = random.Random(size)
            q, t = dna(rng, size), dna(rng, size)
            for fn_name, score_name in BOUNDED_ROUTES:
                if not hasattr(tier, fn_name):
                    continue
                fn, score = getattr(tier, fn_name), getattr(tier, score_name)
                seconds = timed(lambda: fn(q, t), 0.5)
                ratio = seconds / timed(lambda: score(q, t), 0.5)
                out = subprocess.run([sys.executable, "-c", PEAK_SCRIPT.format(tier=name), fn_name,
                                      str(size)], capture_output=True, text=True, check=True)
                peak_mb = int(out.stdout) / 1024
                print(f"{name:>6} {fn_name:>44} {size:>6} x {size:<5} {size * size / seconds / 1e9:>7.2f} "
                      f"{ratio:>7.1f}x {peak_mb:>8.1f}")


def batch_rows(rng, tiers):
    """Many-target functions against a Python loop of their single-pair
    function, cells per second of both."""
    sets = [("300 x 300", dna(rng, 300), [dna(rng, 300) for _ in range(10000)], {},
             (None, 32, 64)),
            ("40 x 40", dna(rng, 40), [dna(rng, 40) for _ in range(10000)], {"match_score": 1},
             (None,))]
    models = [("linear", {}), ("affine", {"gap_open_score": -2, "gap_extend_score": -1})]
    roads = [("smith_waterman_scores", "smith_waterman_score"),
             ("smith_waterman_farrar_scores", "smith_waterman_farrar_score"),
             ("needleman_wunsch_scores", "needleman_wunsch_score"),
             ("smith_waterman_top_k", "smith_waterman_score")]
    print()
    print("many targets: batch function vs a Python loop of its single-pair function "
          "(10,000 targets; ratio = loop time / batch time)")
    print(f"{'tier':>6} {'function':>29} {'pairs':>9} {'gaps':>7} {'width':>6} "
          f"{'batch GCUPS':>12} {'loop GCUPS':>11} {'ratio':>7}")
    if all(name == "_tierd" for name, _ in tiers):
        no_rows(ONLY_TIERD)
    for name, tier in tiers:
        if name == "_tierd":
            continue
        for label, q, targets, scores, widths in sets:
            cells = len(q) * sum(len(t) for t in targets)
            for model, gaps in models:
                if label == "40 x 40" and model == "affine":
                    continue
                for many, one in roads:
                    batch_fn, pair_fn = getattr(tier, many), getattr(tier, one)
                    for width in widths:
                        kw = dict(scores, width=width, **gaps)
                        if many == "smith_waterman_top_k":
                            def batch(): batch_fn(q, targets, k=10, **kw)
                            def loop():
                                found = [(pair_fn(q, t, **kw), -i) for i, t in enumerate(targets)]
                                found.sort(reverse=True)
                                return found[:10]
                        else:
                            def batch(): batch_fn(q, targets, **kw)
                            def loop(): return [pair_fn(q, t, **kw) for t in targets]
                        b, p = timed(batch, 0.2), timed(loop, 0.2)
                        shown = "auto" if width is None else width
                        print(f"{name:>6} {many:>29} {label:>9} {model:>7} {shown:>6} "
                              f"{cells / b / 1e9:>12.2f} {cells / p / 1e9:>11.2f} "
                              f"{p / b:>6.2f}x")


def many_target_cases(rng, tiers):
    many_rows(tiers, [(dna(rng, 100), [dna(rng, 100) for _ in range(2000)]),
                      (dna(rng, 1000), [dna(rng, 1000) for _ in range(50)])])


def portable_rows(rng, tiers):
    portable = dict(tiers).get("_tierd")
    if portable is None:
        print()
        return no_rows("the _tierd tables need _tierd, which does not run here")
    packed_rows(portable, [(dna(rng, 60), dna(rng, 60), 1, (8,)),
                           (dna(rng, 1000), dna(rng, 10000), 2, (16, 32))])
    packed_global_rows(portable, [(dna(rng, 30), dna(rng, 30), 1, (8, 16, 32)),
                                  (dna(rng, 300), dna(rng, 300), 2, (16, 32)),
                                  (dna(rng, 1000), dna(rng, 10000), 2, (16, 32))])
    query = dna(rng, 100)
    targets = [dna(rng, rng.randrange(50, 250)) for _ in range(2000)]
    many_target_rows(tiers, query, targets)


def packed_global_rows(tier, cases):
    """The portable tier's packed global affine kernels against its 64-bit
    scalar kernel (width=64) on the same pairs."""
    gaps = {"gap_open_score": -2, "gap_extend_score": -1}
    nw = tier.needleman_wunsch_score
    print()
    print("_tierd: global affine (open -2, extend -1), packed words vs the width=64 scalar kernel")
    print(f"{'pair':>12} {'width':>6} {'packed GCUPS':>13} {'scalar GCUPS':>13} {'ratio':>7}")
    for q, t, match, widths in cases:
        scalar = timed(lambda: nw(q, t, match_score=match, width=64, **gaps))
        cells = len(q) * len(t)
        for width in widths:
            packed = timed(lambda: nw(q, t, match_score=match, width=width, **gaps))
            print(f"{len(q):>5} x {len(t):<5} {width:>6} {cells / packed / 1e9:>13.3f} "
                  f"{cells / scalar / 1e9:>13.3f} {scalar / packed:>6.2f}x")


def many_target_rows(tiers, query, targets):
    """Targets per second of the many-target functions: _tierd target by
    target against _tiera's shared-channel batch road, same inputs."""
    tiers = dict(tiers)
    portable, batch = tiers["_tierd"], tiers.get("_tiera")
    models = {"linear": {}, "affine": {"gap_open_score": -2, "gap_extend_score": -1}}
    print()
    print(f"many targets: {len(targets)} targets of 50-250 symbols, query {len(query)}; "
          "targets/s, _tierd per target vs _tiera batch")
    print(f"{'function':>29} {'gaps':>7} {'_tierd':>10} {'_tiera':>10} {'ratio':>7}")
    for fn in ("smith_waterman_scores", "smith_waterman_farrar_scores",
               "needleman_wunsch_scores", "smith_waterman_top_k"):
        for model, gaps in models.items():
            rate = len(targets) / timed(lambda: getattr(portable, fn)(query, targets, **gaps))
            line = f"{fn:>29} {model:>7} {rate:>10.0f}"
            if batch is not None:
                other = len(targets) / timed(lambda: getattr(batch, fn)(query, targets, **gaps))
                line += f" {other:>10.0f} {rate / other:>6.3f}x"
            print(line)


def many_rows(tiers, cases):
    print()
    print("one query, many targets: batch road (_tiera, _tierc) or per-target road (_tierb, _tierd)")
    print(f"{'tier':>6} {'function':>24} {'query x targets':>16} {'gaps':>7} {'targets/s':>11} "
          f"{'GCUPS':>7} {'vs first tier':>14}")
    first = {}
    for name, tier in tiers:
        for fn in ("smith_waterman_scores", "needleman_wunsch_scores"):
            for label, gaps in (("linear", {}), ("affine", {"gap_open_score": -2,
                                                           "gap_extend_score": -1})):
                for q, targets in cases:
                    f = getattr(tier, fn)
                    per_call = timed(lambda: f(q, targets, **gaps))
                    rate = len(targets) / per_call
                    cells = len(q) * sum(map(len, targets)) / per_call
                    key = (fn, label, len(q), len(targets))
                    first.setdefault(key, rate)
                    print(f"{name:>6} {fn:>24} {len(q):>6} x {len(targets):<7} {label:>7} "
                          f"{rate:>11.0f} {cells / 1e9:>7.2f} {rate / first[key]:>13.2f}x")


def similar(rng, seq, fraction, alphabet=b"ACGT"):
    """seq with about `fraction` of its symbols substituted, deleted or
    inserted."""
    out = bytearray()
    for c in seq:
        r = rng.random()
        if r < fraction / 3:
            out.append(rng.choice(alphabet))
        elif r < 2 * fraction / 3:
            continue
        elif r < fraction:
            out += bytes((c, rng.choice(alphabet)))
        else:
            out.append(c)
    return bytes(out)


def path_rows(tiers, rng):
    q = dna(rng, 1000)
    pairs = [("random", q, dna(rng, 1000)), ("similar", q, similar(rng, q, 0.10))]
    roads = [("needleman_wunsch_path", "needleman_wunsch_score", {}),
             ("needleman_wunsch_path_info", "needleman_wunsch_score", {}),
             ("smith_waterman_path", "smith_waterman_score", {"gap_score": 1})]
    print()
    print("whole alignments (full direction matrix) vs the score function (score time / path time)")
    print(f"{'tier':>6} {'function':>27} {'pair':>8} {'size':>12} {'path GCUPS':>11} "
          f"{'score GCUPS':>12} {'ratio':>7}")
    for name, tier in tiers_having(tiers, "needleman_wunsch_path"):
        for fn, score_fn, kw in roads:
            for label, a, b in pairs:
                cells = len(a) * len(b)
                path = timed(lambda: getattr(tier, fn)(a, b, **kw))
                score = timed(lambda: getattr(tier, score_fn)(a, b, **kw))
                print(f"{name:>6} {fn:>27} {label:>8} {len(a):>5} x {len(b):<5} "
                      f"{cells / path / 1e9:>11.2f} {cells / score / 1e9:>12.2f} "
                      f"{score / path:>7.2f}")


def tier_path_rows(tiers, rng):
    gaps = dict(gap_open_score=-3, gap_extend_score=-1)
    pairs = [(dna(rng, 1000), dna(rng, 1000)), (dna(rng, 1000), dna(rng, 10000))]
    print()
    print("affine paths (open -3, extend -1) vs the tier's affine score function")
    print(f"{'tier':>6} {'function':>27} {'size':>12} {'GCUPS':>8} {'score GCUPS':>12} "
          f"{'slower':>7}")
    for name, tier in tiers_having(tiers, "needleman_wunsch_path"):
        for stem in ("smith_waterman", "needleman_wunsch"):
            for a, b in pairs:
                cells = len(a) * len(b)
                score = cells / timed(lambda: getattr(tier, f"{stem}_score")(a, b, **gaps))
                for fn in (f"{stem}_path", f"{stem}_path_info"):
                    try:
                        rate = cells / timed(lambda: getattr(tier, fn)(a, b, **gaps))
                    except NotImplementedError:
                        print(f"{name:>6} {fn:>27} {len(a):>5} x {len(b):<5}  not built")
                        continue
                    print(f"{name:>6} {fn:>27} {len(a):>5} x {len(b):<5} {rate / 1e9:>8.2f} "
                          f"{score / 1e9:>12.2f} {score / rate:>6.2f}x")


def traceback_rows(tiers, cases):
    print()
    print("local traceback, gap -1, vs smith_waterman_score on the same pair and width")
    print(f"{'tier':>6} {'function':>25} {'pair':>12} {'width':>6} {'GCUPS':>8} "
          f"{'score GCUPS':>12} {'slower':>7} {'plane B/cell':>13}")
    for name, tier in tiers_having(tiers, "smith_waterman_cigar"):
        for q, t, match, widths in cases:
            for width in widths:
                kw = dict(match_score=match, gap_score=-1, width=width)
                cells = len(q) * len(t)
                score_rate = cells / timed(lambda: tier.smith_waterman_score(q, t, **kw))
                lanes = 512 // width
                segments = -(-len(q) // lanes)
                plane_bytes = 2 * 8 * segments * len(t) / cells
                for fn in ("smith_waterman_path", "smith_waterman_path_info",
                           "smith_waterman_cigar"):
                    f = getattr(tier, fn)
                    rate = cells / timed(lambda: f(q, t, **kw))
                    print(f"{name:>6} {fn:>25} {len(q):>5} x {len(t):<5} {width:>6} "
                          f"{rate / 1e9:>8.2f} {score_rate / 1e9:>12.2f} "
                          f"{score_rate / rate:>6.2f}x {plane_bytes:>13.2f}")


def prepared_rows(tiers, pairs):
    """Prepared scoring against the one-shot call: local linear, local affine
    (open -2, extend -1) and global affine."""
    affine = {"gap_open_score": -2, "gap_extend_score": -1}
    roads = [
        ("local linear", "smith_waterman_farrar_score", "_prepare_smith_waterman_farrar_score",
         "_smith_waterman_farrar_score_prepared", {}),
        ("local affine", "smith_waterman_farrar_score", "_prepare_smith_waterman_affine_score",
         "_smith_waterman_affine_score_prepared", affine),
        ("global affine", "needleman_wunsch_score", "_prepare_needleman_wunsch_affine_score",
         "_needleman_wunsch_affine_score_prepared", affine),
    ]
    print()
    print("prepared objects vs one-shot calls (one-shot time / prepared time)")
    print(f"{'tier':>6} {'road':>14} {'pair':>12} {'width':>6} {'one-shot s':>11} "
          f"{'prepared s':>11} {'ratio':>7}")
    for name, tier in tiers:
        for label, one_shot, prepare, score, gaps in roads:
            for q, t in pairs:
                for width in (8, 16, 32, 64):
                    try:
                        obj = getattr(tier, prepare)(q, t, width=width, **gaps)
                    except (ValueError, OverflowError):
                        continue  # the score bound needs wider lanes
                    fn = getattr(tier, one_shot)
                    once = timed(lambda: fn(q, t, width=width, **gaps))
                    scorer = getattr(tier, score)
                    again = timed(lambda: scorer(obj))
                    print(f"{name:>6} {label:>14} {len(q):>5} x {len(t):<5} {width:>6} "
                          f"{once:>11.2e} {again:>11.2e} {once / again:>6.2f}x")


def prepared_batch_rows(tiers, rng):
    """Prepared batch scoring against the many-target call: both algorithms,
    linear (default scores) and affine (open -2, extend -1) gaps."""
    query = dna(rng, 300)
    targets = [dna(rng, 300) for _ in range(10000)]
    affine = {"gap_open_score": -2, "gap_extend_score": -1}
    roads = [
        ("local linear", "smith_waterman_scores", "_prepare_smith_waterman_scores",
         "_smith_waterman_scores_prepared", {}),
        ("local affine", "smith_waterman_scores", "_prepare_smith_waterman_affine_scores",
         "_smith_waterman_affine_scores_prepared", affine),
        ("global linear", "needleman_wunsch_scores", "_prepare_needleman_wunsch_scores",
         "_needleman_wunsch_scores_prepared", {}),
        ("global affine", "needleman_wunsch_scores", "_prepare_needleman_wunsch_affine_scores",
         "_needleman_wunsch_affine_scores_prepared", affine),
    ]
    cells = len(query) * sum(map(len, targets))
    print()
    print(f"prepared batches vs many-target calls ({len(query)} x {len(targets)} targets of "
          f"{len(targets[0])}; many-target time / prepared time)")
    print(f"{'tier':>6} {'road':>14} {'width':>6} {'many s':>9} {'prepared s':>11} "
          f"{'GCUPS':>7} {'ratio':>7}")
    for name, tier in tiers_having(tiers, "_prepare_smith_waterman_scores"):
        for label, many, prepare, score, gaps in roads:
            for width in (8, 16, 32, 64):
                try:
                    obj = getattr(tier, prepare)(query, targets, width=width, **gaps)
                except (ValueError, OverflowError):
                    continue  # the score bound needs wider lanes
                fn = getattr(tier, many)
                once = timed(lambda: fn(query, targets, width=width, **gaps), 1.0)
                scorer = getattr(tier, score)
                again = timed(lambda: scorer(obj), 1.0)
                print(f"{name:>6} {label:>14} {width:>6} {once:>9.3f} {again:>11.3f} "
                      f"{cells / again / 1e9:>7.2f} {once / again:>6.2f}x")


def packed_rows(tier, cases):
    """The portable tier's packed striped kernel (smith_waterman_farrar_score)
    against its scalar kernel (smith_waterman_score, which takes the scalar
    recurrence for every linear gap there) on the same pairs."""
    print()
    print("_tierd: packed words (smith_waterman_farrar_score) vs scalar (smith_waterman_score)")
    print(f"{'pair':>12} {'width':>6} {'packed GCUPS':>13} {'scalar GCUPS':>13} {'ratio':>7}")
    for q, t, match, widths in cases:
        for width in widths:
            packed = timed(lambda: tier.smith_waterman_farrar_score(q, t, match_score=match,
                                                                    width=width))
            scalar = timed(lambda: tier.smith_waterman_score(q, t, match_score=match,
                                                             width=width))
            cells = len(q) * len(t)
            print(f"{len(q):>5} x {len(t):<5} {width:>6} {cells / packed / 1e9:>13.3f} "
                  f"{cells / scalar / 1e9:>13.3f} {scalar / packed:>6.2f}x")


def affine_rows(cases):
    scalar = getattr(quorvan._backend, "_test_gotoh_local_score", None)
    sw = quorvan.smith_waterman_farrar_score
    print()
    print("affine gaps (open -2, extend -1): striped kernel vs scalar Gotoh")
    print(f"{'pair':>12} {'width':>6} {'s/call':>10} {'GCUPS':>8} {'scalar GCUPS':>13} {'ratio':>7}")
    for q, t, match, widths in cases:
        for width in widths:
            per_call = timed(lambda: sw(q, t, match_score=match, gap_open_score=-2,
                                        gap_extend_score=-1, width=width))
            cells = len(q) * len(t) / per_call
            line = f"{len(q):>5} x {len(t):<5} {width:>6} {per_call:>10.2e} {cells / 1e9:>8.2f}"
            if scalar is not None:
                scalar_s = timed(lambda: scalar(q, t, match, -1, -2, -1, width))
                scalar_cells = len(q) * len(t) / scalar_s
                line += f" {scalar_cells / 1e9:>13.2f} {cells / scalar_cells:>6.0f}x"
            print(line)


def global_rows(tiers, cases):
    print()
    print("global vs local: linear (default scores) and affine (open -2, extend -1)")
    print(f"{'tier':>6} {'pair':>12} {'width':>6} {'gaps':>7} {'local GCUPS':>12} "
          f"{'global GCUPS':>13} {'global/local':>13} {'affine/linear':>14}")
    models = {"linear": {}, "affine": {"gap_open_score": -2, "gap_extend_score": -1}}
    for name, tier in tiers:
        for q, t, match, widths in cases:
            for width in widths:
                linear_rate = {}
                for model, gaps in models.items():
                    rates = {}
                    for fn in ("smith_waterman_farrar_score", "needleman_wunsch_score"):
                        f = getattr(tier, fn)
                        per_call = timed(lambda: f(q, t, match_score=match, width=width, **gaps))
                        rates[fn] = len(q) * len(t) / per_call / 1e9
                    local, glob = rates["smith_waterman_farrar_score"], rates["needleman_wunsch_score"]
                    line = (f"{name:>6} {len(q):>5} x {len(t):<5} {width:>6} {model:>7} "
                            f"{local:>12.2f} {glob:>13.2f} {glob / local:>12.2f}x")
                    if model == "linear":
                        linear_rate = rates
                    else:
                        line += (f"  local {local / linear_rate['smith_waterman_farrar_score']:.2f}x"
                                 f" global {glob / linear_rate['needleman_wunsch_score']:.2f}x")
                    print(line)


LANE_MODELS = [("linear", {}),
               ("aff -5/-1", {"gap_open_score": -5, "gap_extend_score": -1}),
               ("aff -11/-1", {"gap_open_score": -11, "gap_extend_score": -1}),
               ("lin x-3 g-3", {"mismatch_score": -3, "gap_score": -3})]

# GCUPS of the build before the kernels took their lanes from the score
# itself (rows of lane_width_rows on this kind of machine, Intel AVX-512 with
# AVX10.1/256, shared with other builds, so +-20%): the "before" column.
# Models missing here are linear, whose kernels did not change: their
# "before" is measured in the same run at the width the loose bound gave
# ((n + m) x the largest parameter), marked with *.
LANE_BASELINE = {
    ('_tiera', '1000 x 10000 DNA', 'local', 'linear'): 11.22,
    ('_tiera', '1000 x 10000 DNA', 'local', 'aff -5/-1'): 5.39,
    ('_tiera', '1000 x 10000 DNA', 'local', 'aff -11/-1'): 5.19,
    ('_tiera', '1000 x 10000 DNA', 'global', 'linear'): 24.39,
    ('_tiera', '1000 x 10000 DNA', 'global', 'aff -5/-1'): 6.3,
    ('_tiera', '1000 x 10000 DNA', 'global', 'aff -11/-1'): 5.19,
    ('_tiera', '300 x 10000 DNA', 'local', 'linear'): 8.01,
    ('_tiera', '300 x 10000 DNA', 'local', 'aff -5/-1'): 3.59,
    ('_tiera', '300 x 10000 DNA', 'local', 'aff -11/-1'): 4.02,
    ('_tiera', '300 x 10000 DNA', 'global', 'linear'): 18.23,
    ('_tiera', '300 x 10000 DNA', 'global', 'aff -5/-1'): 7.48,
    ('_tiera', '300 x 10000 DNA', 'global', 'aff -11/-1'): 5.48,
    ('_tiera', '5000 x 5000 prot', 'local', 'linear'): 12.39,
    ('_tiera', '5000 x 5000 prot', 'local', 'aff -5/-1'): 1.27,
    ('_tiera', '5000 x 5000 prot', 'local', 'aff -11/-1'): 1.32,
    ('_tiera', '5000 x 5000 prot', 'global', 'linear'): 17.07,
    ('_tiera', '5000 x 5000 prot', 'global', 'aff -5/-1'): 0.71,
    ('_tiera', '5000 x 5000 prot', 'global', 'aff -11/-1'): 0.69,
    ('_tiera', '100 x 100 DNA', 'local', 'linear'): 2.21,
    ('_tiera', '100 x 100 DNA', 'local', 'aff -5/-1'): 2.06,
    ('_tiera', '100 x 100 DNA', 'local', 'aff -11/-1'): 2.62,
    ('_tiera', '100 x 100 DNA', 'global', 'linear'): 2.68,
    ('_tiera', '100 x 100 DNA', 'global', 'aff -5/-1'): 0.86,
    ('_tiera', '100 x 100 DNA', 'global', 'aff -11/-1'): 0.62,
    ('_tierb', '1000 x 10000 DNA', 'local', 'linear'): 10.97,
    ('_tierb', '1000 x 10000 DNA', 'local', 'aff -5/-1'): 4.75,
    ('_tierb', '1000 x 10000 DNA', 'local', 'aff -11/-1'): 4.59,
    ('_tierb', '1000 x 10000 DNA', 'global', 'linear'): 12.39,
    ('_tierb', '1000 x 10000 DNA', 'global', 'aff -5/-1'): 6.16,
    ('_tierb', '1000 x 10000 DNA', 'global', 'aff -11/-1'): 5.21,
    ('_tierb', '300 x 10000 DNA', 'local', 'linear'): 8.06,
    ('_tierb', '300 x 10000 DNA', 'local', 'aff -5/-1'): 3.36,
    ('_tierb', '300 x 10000 DNA', 'local', 'aff -11/-1'): 3.88,
    ('_tierb', '300 x 10000 DNA', 'global', 'linear'): 15.96,
    ('_tierb', '300 x 10000 DNA', 'global', 'aff -5/-1'): 5.91,
    ('_tierb', '300 x 10000 DNA', 'global', 'aff -11/-1'): 4.71,
    ('_tierb', '5000 x 5000 prot', 'local', 'linear'): 10.57,
    ('_tierb', '5000 x 5000 prot', 'local', 'aff -5/-1'): 1.6,
    ('_tierb', '5000 x 5000 prot', 'local', 'aff -11/-1'): 1.67,
    ('_tierb', '5000 x 5000 prot', 'global', 'linear'): 15.97,
    ('_tierb', '5000 x 5000 prot', 'global', 'aff -5/-1'): 0.83,
    ('_tierb', '5000 x 5000 prot', 'global', 'aff -11/-1'): 0.81,
    ('_tierb', '100 x 100 DNA', 'local', 'linear'): 2.66,
    ('_tierb', '100 x 100 DNA', 'local', 'aff -5/-1'): 2.31,
    ('_tierb', '100 x 100 DNA', 'local', 'aff -11/-1'): 2.66,
    ('_tierb', '100 x 100 DNA', 'global', 'linear'): 2.97,
    ('_tierb', '100 x 100 DNA', 'global', 'aff -5/-1'): 0.96,
    ('_tierb', '100 x 100 DNA', 'global', 'aff -11/-1'): 0.69,
    ('_tierc', '1000 x 10000 DNA', 'local', 'linear'): 5.85,
    ('_tierc', '1000 x 10000 DNA', 'local', 'aff -5/-1'): 2.77,
    ('_tierc', '1000 x 10000 DNA', 'local', 'aff -11/-1'): 2.78,
    ('_tierc', '1000 x 10000 DNA', 'global', 'linear'): 12.66,
    ('_tierc', '1000 x 10000 DNA', 'global', 'aff -5/-1'): 3.49,
    ('_tierc', '1000 x 10000 DNA', 'global', 'aff -11/-1'): 2.49,
    ('_tierc', '300 x 10000 DNA', 'local', 'linear'): 3.51,
    ('_tierc', '300 x 10000 DNA', 'local', 'aff -5/-1'): 2.41,
    ('_tierc', '300 x 10000 DNA', 'local', 'aff -11/-1'): 2.65,
    ('_tierc', '300 x 10000 DNA', 'global', 'linear'): 11.67,
    ('_tierc', '300 x 10000 DNA', 'global', 'aff -5/-1'): 3.55,
    ('_tierc', '300 x 10000 DNA', 'global', 'aff -11/-1'): 3.36,
    ('_tierc', '5000 x 5000 prot', 'local', 'linear'): 6.02,
    ('_tierc', '5000 x 5000 prot', 'local', 'aff -5/-1'): 1.64,
    ('_tierc', '5000 x 5000 prot', 'local', 'aff -11/-1'): 1.58,
    ('_tierc', '5000 x 5000 prot', 'global', 'linear'): 10.86,
    ('_tierc', '5000 x 5000 prot', 'global', 'aff -5/-1'): 0.94,
    ('_tierc', '5000 x 5000 prot', 'global', 'aff -11/-1'): 0.69,
    ('_tierc', '100 x 100 DNA', 'local', 'linear'): 2.05,
    ('_tierc', '100 x 100 DNA', 'local', 'aff -5/-1'): 1.8,
    ('_tierc', '100 x 100 DNA', 'local', 'aff -11/-1'): 2.3,
    ('_tierc', '100 x 100 DNA', 'global', 'linear'): 2.21,
    ('_tierc', '100 x 100 DNA', 'global', 'aff -5/-1'): 1.16,
    ('_tierc', '100 x 100 DNA', 'global', 'aff -11/-1'): 0.86,
    ('_tierd', '1000 x 10000 DNA', 'local', 'linear'): 0.9,
    ('_tierd', '1000 x 10000 DNA', 'local', 'aff -5/-1'): 0.16,
    ('_tierd', '1000 x 10000 DNA', 'local', 'aff -11/-1'): 0.16,
    ('_tierd', '1000 x 10000 DNA', 'global', 'linear'): 0.82,
    ('_tierd', '1000 x 10000 DNA', 'global', 'aff -5/-1'): 0.17,
    ('_tierd', '1000 x 10000 DNA', 'global', 'aff -11/-1'): 0.17,
    ('_tierd', '300 x 10000 DNA', 'local', 'linear'): 0.87,
    ('_tierd', '300 x 10000 DNA', 'local', 'aff -5/-1'): 0.15,
    ('_tierd', '300 x 10000 DNA', 'local', 'aff -11/-1'): 0.16,
    ('_tierd', '300 x 10000 DNA', 'global', 'linear'): 1.14,
    ('_tierd', '300 x 10000 DNA', 'global', 'aff -5/-1'): 0.23,
    ('_tierd', '300 x 10000 DNA', 'global', 'aff -11/-1'): 0.22,
    ('_tierd', '5000 x 5000 prot', 'local', 'linear'): 0.91,
    ('_tierd', '5000 x 5000 prot', 'local', 'aff -5/-1'): 0.14,
    ('_tierd', '5000 x 5000 prot', 'local', 'aff -11/-1'): 0.14,
    ('_tierd', '5000 x 5000 prot', 'global', 'linear'): 1.13,
    ('_tierd', '5000 x 5000 prot', 'global', 'aff -5/-1'): 0.15,
    ('_tierd', '5000 x 5000 prot', 'global', 'aff -11/-1'): 0.14,
    ('_tierd', '100 x 100 DNA', 'local', 'linear'): 0.8,
    ('_tierd', '100 x 100 DNA', 'local', 'aff -5/-1'): 0.27,
    ('_tierd', '100 x 100 DNA', 'local', 'aff -11/-1'): 0.28,
    ('_tierd', '100 x 100 DNA', 'global', 'linear'): 0.99,
    ('_tierd', '100 x 100 DNA', 'global', 'aff -5/-1'): 0.24,
    ('_tierd', '100 x 100 DNA', 'global', 'aff -11/-1'): 0.18,
}


def lane_width_pairs():
    """The pairs of lane_width_rows: label and (query, target)."""
    rng = random.Random(32)
    protein = b"ACDEFGHIKLMNPQRSTVWY"
    p = bytes(rng.choice(protein) for _ in range(5000))
    return [("1000 x 10000 DNA", dna(rng, 1000), dna(rng, 10000)),
            ("300 x 10000 DNA", dna(rng, 300), dna(rng, 10000)),
            ("5000 x 5000 prot", p, similar(rng, p, 0.10, protein)),
            ("100 x 100 DNA", dna(rng, 100), dna(rng, 100))]


def lane_width_rows(tiers):
    """GCUPS of the one-pair score functions (smith_waterman_score,
    needleman_wunsch_score; default match 2, mismatch -1) for linear gaps
    (-1) and two affine models, on every tier, with the score and the ratio
    to the figures of the build before narrow kernel lanes."""
    print()
    print("one-pair scores, match 2 / mismatch -1: GCUPS and ratio to the build "
          "before score-derived lanes")
    print(f"{'tier':>6} {'pair':>17} {'fn':>6} {'gaps':>10} {'score':>7} {'GCUPS':>7} "
          f"{'before':>7} {'ratio':>6}")
    pairs = lane_width_pairs()
    for name, tier in tiers:
        for label, q, t in pairs:
            for fn, short in (("smith_waterman_score", "local"),
                              ("needleman_wunsch_score", "global")):
                f = getattr(tier, fn)
                for model, gaps in LANE_MODELS:
                    score = f(q, t, **gaps)
                    seconds = min(timed(lambda: f(q, t, **gaps), 0.1) for _ in range(3))
                    rate = len(q) * len(t) / seconds / 1e9
                    line = (f"{name:>6} {label:>17} {short:>6} {model:>10} {score:>7} "
                            f"{rate:>7.2f}")
                    before = LANE_BASELINE.get((name, label, short, model))
                    mark = " "
                    if before is None and "gap_score" in gaps:
                        bound = (len(q) + len(t)) * max(2, 3)
                        old = next(w for w in (8, 16, 32, 64) if bound < 2 ** (w - 1))
                        old_s = min(timed(lambda: f(q, t, width=old, **gaps), 0.1)
                                    for _ in range(3))
                        before, mark = len(q) * len(t) / old_s / 1e9, "*"
                    if before:
                        line += f" {before:>6.2f}{mark} {rate / before:>5.2f}x"
                    print(line, flush=True)


CALL_MODELS = [("linear", {}), ("affine", {"gap_open_score": -5, "gap_extend_score": -1})]


def best_of(fn, min_seconds, rounds=3):
    """The fastest of a few timed rounds: on a shared machine the mean of
    one round mostly measures the neighbours."""
    return min(timed(fn, min_seconds) for _ in range(rounds))


def call_cost_rows(rng, tiers):
    """Fixed cost of one call: ns per call of each single-pair function on
    100 x 100 random DNA."""
    q, t = dna(rng, 100), dna(rng, 100)
    print()
    print("single-pair calls, 100 x 100 DNA: ns per call")
    print(f"{'tier':>6} {'function':>28} {'gaps':>7} {'ns/call':>9}")
    for name, tier in tiers:
        for fn in ("smith_waterman_score", "smith_waterman_farrar_score",
                   "needleman_wunsch_score"):
            f = getattr(tier, fn)
            for model, gaps in CALL_MODELS:
                per_call = best_of(lambda: f(q, t, **gaps), 0.2)
                print(f"{name:>6} {fn:>28} {model:>7} {per_call * 1e9:>9.0f}")


def many_target_cell_rows(rng, tiers):
    """Many-target functions on 10,000 targets of 150-450 symbols against a
    Python loop of the single-pair function, per matrix cell."""
    q = dna(rng, 300)
    targets = [dna(rng, rng.randint(150, 450)) for _ in range(10000)]
    cells = len(q) * sum(map(len, targets))
    roads = [("smith_waterman_scores", "smith_waterman_score"),
             ("smith_waterman_farrar_scores", "smith_waterman_farrar_score"),
             ("needleman_wunsch_scores", "needleman_wunsch_score"),
             ("smith_waterman_top_k", "smith_waterman_score")]
    print()
    print(f"many targets per cell: {len(q)} x {len(targets)} targets of 150-450 "
          "(ratio = many-target GCUPS / single-pair loop GCUPS)")
    print(f"{'tier':>6} {'function':>29} {'gaps':>7} {'GCUPS':>8} {'loop GCUPS':>11} "
          f"{'ratio':>7}")
    for name, tier in tiers:
        for many, one in roads:
            many_fn, pair_fn = getattr(tier, many), getattr(tier, one)
            for model, gaps in CALL_MODELS:
                if many == "smith_waterman_top_k":
                    def batch(): many_fn(q, targets, k=10, **gaps)
                else:
                    def batch(): many_fn(q, targets, **gaps)
                def loop(): return [pair_fn(q, t, **gaps) for t in targets]
                b, p = best_of(batch, 0.2), best_of(loop, 0.2)
                print(f"{name:>6} {many:>29} {model:>7} {cells / b / 1e9:>8.2f} "
                      f"{cells / p / 1e9:>11.2f} {p / b:>6.2f}x")


AMINO = b"ACDEFGHIKLMNPQRSTVWY"


def protein(rng, n):
    return bytes(rng.choice(AMINO) for _ in range(n))


def edited(rng, seq, fraction, alphabet):
    out = bytearray(seq)
    for _ in range(int(len(seq) * fraction)):
        out[rng.randrange(len(out))] = rng.choice(alphabet)
    return bytes(out)


def manyaa_cases():
    """(label, query, targets) of the many-20-letter table."""
    rng = random.Random(38)
    query = protein(rng, 300)
    random_targets = [protein(rng, 300) for _ in range(5000)]
    mixed = [edited(rng, query, 0.1, AMINO) if i % 10 == 0 else protein(rng, 300)
             for i in range(5000)]
    return [("random", query, random_targets), ("10% similar", query, mixed)]


MANYAA_CALLS = [
    ("smith_waterman_scores", "linear", {}),
    ("smith_waterman_scores", "affine", {"gap_open_score": -11, "gap_extend_score": -1}),
    ("needleman_wunsch_scores", "linear", {}),
    ("needleman_wunsch_scores", "affine", {"gap_open_score": -11, "gap_extend_score": -1}),
    ("smith_waterman_top_k", "linear", {"k": 10}),
    ("smith_waterman_top_k", "affine", {"k": 10, "gap_open_score": -11,
                                        "gap_extend_score": -1}),
]


def manyaa_times(tier):
    out = {}
    for label, query, targets in manyaa_cases():
        for fn, model, kw in MANYAA_CALLS:
            f = getattr(tier, fn)
            out[f"{label}|{fn}|{model}"] = best_of(lambda: f(query, targets, **kw), 0.3)
    return out


# (class, label, preparer, prepared scorer, one-shot function, keywords):
# one-target classes against the single-pair function, batch classes
# against the many-target function.
PREPARED_ROADS = [
    ("_PreparedSmithWatermanFarrarScore", "local linear", "_prepare_smith_waterman_farrar_score",
     "_smith_waterman_farrar_score_prepared", "smith_waterman_farrar_score", {}),
    ("_PreparedAffineScore", "local affine", "_prepare_smith_waterman_affine_score",
     "_smith_waterman_affine_score_prepared", "smith_waterman_score",
     {"gap_open_score": -2, "gap_extend_score": -1}),
    ("_PreparedAffineScore", "global affine", "_prepare_needleman_wunsch_affine_score",
     "_needleman_wunsch_affine_score_prepared", "needleman_wunsch_score",
     {"gap_open_score": -2, "gap_extend_score": -1}),
    ("_PreparedScoreBatch", "local linear", "_prepare_smith_waterman_scores",
     "_smith_waterman_scores_prepared", "smith_waterman_scores", {}),
    ("_PreparedScoreBatch", "global linear", "_prepare_needleman_wunsch_scores",
     "_needleman_wunsch_scores_prepared", "needleman_wunsch_scores", {}),
    ("_PreparedAffineScoreBatch", "local affine", "_prepare_smith_waterman_affine_scores",
     "_smith_waterman_affine_scores_prepared", "smith_waterman_scores",
     {"gap_open_score": -2, "gap_extend_score": -1}),
    ("_PreparedAffineScoreBatch", "global affine", "_prepare_needleman_wunsch_affine_scores",
     "_needleman_wunsch_affine_scores_prepared", "needleman_wunsch_scores",
     {"gap_open_score": -2, "gap_extend_score": -1}),
]


def prepared_call_cases():
    rng = random.Random(380)
    cases = []
    for alphabet, name in ((b"ACGT", "DNA"), (AMINO, "20-letter")):
        for n in (100, 300, 1000):
            q = bytes(rng.choice(alphabet) for _ in range(n))
            t = bytes(rng.choice(alphabet) for _ in range(n))
            count = 200 if n < 1000 else 40
            targets = [bytes(rng.choice(alphabet) for _ in range(n)) for _ in range(count)]
            cases.append((name, n, q, t, targets))
    return cases


def prepared_call_times(tier):
    out = {}
    for cls, label, prepare, score, one_shot, kw in PREPARED_ROADS:
        if not hasattr(tier, prepare):
            continue
        batch = cls.endswith("Batch")
        for name, n, q, t, targets in prepared_call_cases():
            second = targets if batch else t
            obj = getattr(tier, prepare)(q, second, **kw)
            scorer, fn = getattr(tier, score), getattr(tier, one_shot)
            key = f"{cls}|{label}|{name}|{n}"
            out[key] = (best_of(lambda: scorer(obj), 0.15),
                        best_of(lambda: fn(q, second, **kw), 0.15))
    return out


def worker(mode, rows=""):
    """Timings of the imported build for `mode`, as JSON (`rows` as
    cigars' --rows)."""
    if mode == "local-bytes":
        return print(json.dumps(local_byte_times(runnable_tiers())))
    if mode == "cigars":
        return print(json.dumps(band_cigar_times(rows)))
    # The portable tier scores many targets target by target with scalar
    # kernels: its own tables (add "tierd") cover it.
    tiers = [(n, t) for n, t in runnable_tiers() if n != "_tierd" or mode == "precalls"]
    times = manyaa_times if mode == "manyaa" else prepared_call_times
    print(json.dumps({name: times(tier) for name, tier in tiers}))


def timings_of(mode, baseline, rounds=1):
    """{tier: {key: seconds}} of this build and of the build in `baseline`
    (None without one), each measured in a process of its own; with several
    rounds the sides alternate and each entry keeps its fastest round (on a
    shared machine one round mostly measures the neighbours)."""
    def run(path):
        out = subprocess.run([sys.executable, __file__, "--worker", mode], env=side_env(path),
                             check=True, capture_output=True, text=True).stdout
        return json.loads(out)

    def fastest(a, b):
        if not a:
            return b
        return {tier: {key: (min(v, a[tier][key]) if not isinstance(v, list)
                             else [min(x, y) for x, y in zip(v, a[tier][key])])
                       for key, v in rows.items()} for tier, rows in b.items()}
    new, old = {}, {}
    for _ in range(rounds):
        new = fastest(new, run(None))
        if baseline:
            old = fastest(old, run(baseline))
    return new, old


def against_baseline(mode, baseline, rounds):
    new, old = timings_of(mode, baseline, rounds)
    if mode == "manyaa":
        print("many 20-letter targets: 300 x 5,000 targets of 300 (ms per call"
              + ("; ratio = baseline / new)" if baseline else ")"))
        print(f"{'tier':>6} {'targets':>12} {'function':>24} {'gaps':>7} {'new ms':>8}"
              + (f" {'base ms':>8} {'ratio':>7}" if baseline else ""))
        if not new:
            no_rows(ONLY_TIERD)
        for tier, rows in new.items():
            for key, secs in rows.items():
                label, fn, model = key.split("|")
                base = old.get(tier, {}).get(key)
                shown = (f" {base * 1e3:>8.2f} {base / secs:>6.2f}x" if base
                         else f" {'-':>8} {'-':>7}" if baseline else "")
                print(f"{tier:>6} {label:>12} {fn:>24} {model:>7} {secs * 1e3:>8.2f}{shown}")
        return
    print("prepared calls vs one-shot calls (prepared / one-shot time"
          + (", per build; speed-up = baseline prepared time / new prepared time)" if baseline
             else ")"))
    print(f"{'tier':>6} {'class':>26} {'road':>14} {'input':>10} {'n':>5} {'prep us':>9} "
          f"{'once us':>9} {'new':>6}" + (f" {'base':>6} {'speed-up':>9}" if baseline else ""))
    for tier, rows in new.items():
        for key, (prep, once) in rows.items():
            cls, label, name, n = key.split("|")
            base = old.get(tier, {}).get(key)
            shown = (f" {base[0] / base[1]:>5.2f}x {base[0] / prep:>8.2f}x" if base
                     else f" {'-':>6} {'-':>9}" if baseline else "")
            print(f"{tier:>6} {cls:>26} {label:>14} {name:>10} {n:>5} {prep * 1e6:>9.1f} "
                  f"{once * 1e6:>9.1f} {prep / once:>5.2f}x{shown}")


PROTEIN = b"ACDEFGHIKLMNPQRSTVWY"
AFFINE_11_1 = {"gap_open_score": -11, "gap_extend_score": -1}


def local_byte_cases():
    """One-pair local scores on the byte lanes' roads: 20-letter and DNA
    pairs of 100, 300 and 1000 symbols (default scores: linear gap -1 and
    affine -5/-1), and random DNA of 5000 x 5000 with affine -11/-1."""
    rng = random.Random(38)
    cases = []
    for alphabet, label in ((PROTEIN, "20-letter"), (b"ACGT", "DNA")):
        for n in (100, 300, 1000):
            q = bytes(rng.choice(alphabet) for _ in range(n))
            t = bytes(rng.choice(alphabet) for _ in range(n))
            for model, gaps in CALL_MODELS:
                cases.append((f"{label} {n} x {n}", model, q, t, gaps))
    q, t = dna(rng, 5000), dna(rng, 5000)
    cases.append(("DNA 5000 x 5000", "-11/-1", q, t, AFFINE_11_1))
    return cases


def local_byte_times(tiers):
    """{tier: [seconds per smith_waterman_score call, one per case]}."""
    cases = local_byte_cases()
    out = {}
    for name, tier in tiers:
        f = tier.smith_waterman_score
        out[name] = [best_of(lambda: f(q, t, **gaps), 0.2) for _, _, q, t, gaps in cases]
    return out


def local_byte_rows(tiers, baseline):
    """smith_waterman_score on the cases of local_byte_cases, and with a
    `baseline` against the build in it, timed in a subprocess of the same
    run: the ratio is baseline time / new time."""
    old = {}
    if baseline:
        run = subprocess.run([sys.executable, __file__, "--worker", "local-bytes"],
                             env=side_env(baseline), capture_output=True, text=True,
                             check=True, cwd="/")
        old = json.loads(run.stdout.strip().splitlines()[-1])
    new = local_byte_times(tiers)
    cases = local_byte_cases()
    print()
    if baseline:
        print(f"local scores on byte lanes (smith_waterman_score), against {baseline}: "
              "ratio = baseline time / new time")
        print(f"{'tier':>6} {'pair':>22} {'gaps':>7} {'score':>6} {'new us':>9} {'base us':>9} "
              f"{'GCUPS':>7} {'ratio':>7}")
    else:
        print("local scores on byte lanes (smith_waterman_score)")
        print(f"{'tier':>6} {'pair':>22} {'gaps':>7} {'score':>6} {'us':>9} {'GCUPS':>7}")
    for name, tier in tiers:
        for k, (label, model, q, t, gaps) in enumerate(cases):
            score = tier.smith_waterman_score(q, t, **gaps)
            seconds = new[name][k]
            gcups = f"{len(q) * len(t) / seconds / 1e9:>7.2f}"
            if not baseline:
                print(f"{name:>6} {label:>22} {model:>7} {score:>6} {seconds * 1e6:>9.1f} "
                      f"{gcups}")
                continue
            base = old.get(name, [None] * len(cases))[k]
            base_text = f"{base * 1e6:>9.1f}" if base else f"{'-':>9}"
            ratio = f"{base / seconds:>6.2f}x" if base else f"{'-':>7}"
            print(f"{name:>6} {label:>22} {model:>7} {score:>6} {seconds * 1e6:>9.1f} "
                  f"{base_text} {gcups} {ratio}")


def band_cigar_cases():
    """(label, function name, query, target, keywords) of the CIGAR rows,
    the same inputs on every side of the comparison."""
    rng = random.Random(38)
    unit = {"match_score": 0, "mismatch_score": -1, "gap_score": -1}
    cases = []
    for n in (1000, 5000, 20000):
        q = dna(rng, n)
        cases.append((f"edit 10% {n}", "needleman_wunsch_cigar", q, similar(rng, q, 0.10), unit))
    cases.append(("edit random 5000", "needleman_wunsch_cigar", dna(rng, 5000), dna(rng, 5000),
                  unit))
    for n in (1000, 10000):
        q = dna(rng, n)
        cases.append((f"default 10% {n}", "needleman_wunsch_cigar", q, similar(rng, q, 0.10), {}))
        cases.append((f"default random {n}", "needleman_wunsch_cigar", q, dna(rng, n), {}))
    q = dna(rng, 1000)
    cases.append(("path_info 10% 1000", "needleman_wunsch_path_info", q, similar(rng, q, 0.10),
                  {}))
    cases.append(("path_info random 1000", "needleman_wunsch_path_info", q, dna(rng, 1000), {}))
    affine = {"gap_open_score": -3, "gap_extend_score": -1}
    cases.append(("affine local random 1000", "smith_waterman_cigar", q, dna(rng, 1000), affine))
    cases.append(("affine local 10% 1000", "smith_waterman_cigar", q, similar(rng, q, 0.10),
                  affine))
    cases.append(("affine global random 1000", "needleman_wunsch_cigar", q, dna(rng, 1000),
                  affine))
    # Local alignments off the main diagonal (short ones in random pairs
    # under -11/-1 and 1/-3/-5/-2, a planted piece), and global pairs where
    # the diagonal band misses (random) or hits (similar).
    long_gaps = {"gap_open_score": -11, "gap_extend_score": -1}
    strict = {"match_score": 1, "mismatch_score": -3, "gap_open_score": -5,
              "gap_extend_score": -2}
    for n in (1000, 5000):
        a, b = dna(rng, n), dna(rng, n)
        cases.append((f"affine local random {n} -11/-1", "smith_waterman_cigar", a, b, long_gaps))
        cases.append((f"affine local random {n} 1/-3/-5/-2", "smith_waterman_cigar", a, b,
                      strict))
        planted = b[: n // 2] + similar(rng, a[n // 10: n // 10 + n // 5], 0.10) + b[n // 2:]
        cases.append((f"affine local planted {n} -11/-1", "smith_waterman_cigar", a, planted,
                      long_gaps))
        if n == 5000:
            cases.append(("affine global random 5000", "needleman_wunsch_cigar", a, b, affine))
        cases.append((f"affine global 10% {n}", "needleman_wunsch_cigar", a,
                      similar(rng, a, 0.10), affine))
    # Local linear alignments on the end-cell road: 10 kb of DNA against a
    # copy with 3% edits (the score call, the CIGAR, trade CIGAR and path
    # information beside the affine CIGAR of the same pair), and random
    # pairs, whose long alignments keep the full matrix.
    q = dna(rng, 10000)
    t = similar(rng, q, 0.03)
    for fn in ("smith_waterman_score", "smith_waterman_cigar", "smith_waterman_trade_cigar",
               "smith_waterman_path_info"):
        cases.append(("linear local 3% 10000", fn, q, t, {}))
    cases.append(("affine local 3% 10000 -5/-1", "smith_waterman_cigar", q, t,
                  {"gap_open_score": -5, "gap_extend_score": -1}))
    for n in (1000, 5000):
        a, b = dna(rng, n), dna(rng, n)
        cases.append((f"linear local random {n}", "smith_waterman_cigar", a, b, {}))
    return cases


def band_cigar_times(only=""):
    """label -> (best seconds per call, CIGAR digest) on the imported build,
    for the rows whose label contains `only`."""
    out = {}
    for label, fn, q, t, kw in band_cigar_cases():
        if only not in label:
            continue
        f = getattr(quorvan, fn)
        result = f(q, t, **kw)
        text = (result if isinstance(result, str) else
                str(result) if isinstance(result, int) else result.cigar)
        out[f"{label} {fn}"] = (best_of(lambda: f(q, t, **kw), 0.2), reference_digest(text))
    return out


def reference_digest(text):
    from reference import cigar_digest
    return cigar_digest(text)


def band_cigar_rows(baseline, only):
    def baseline_times():
        if not baseline:
            return {}
        side = subprocess.run([sys.executable, __file__, "--worker", "cigars",
                               f"--worker-rows={only}"],
                              env=side_env(baseline), check=True, capture_output=True,
                              text=True)
        return json.loads(side.stdout)

    # Two alternating rounds of each side, the faster of each kept: on a
    # shared machine one round mostly measures the neighbours.
    rounds = [(baseline_times(), band_cigar_times(only)) for _ in range(2)]
    before = {k: min((r[0][k] for r in rounds), key=lambda v: v[0]) for k in rounds[0][0]}
    after = {k: min((r[1][k] for r in rounds), key=lambda v: v[0]) for k in rounds[0][1]}
    if baseline:
        print(f"CIGARs on the band of the optimal alignments vs the build in {baseline}")
        print(f"{'case':>28} {'function':>28} {'before s':>10} {'after s':>10} {'ratio':>7} "
              f"{'same text':>9}")
    else:
        print("CIGARs on the band of the optimal alignments")
        print(f"{'case':>28} {'function':>28} {'s':>10}")
    for label, fn, q, t, kw in band_cigar_cases():
        if only not in label:
            continue
        a = after[f"{label} {fn}"]
        if not baseline:
            print(f"{label:>28} {fn:>28} {a[0]:>10.2e}", flush=True)
            continue
        b = before[f"{label} {fn}"]
        print(f"{label:>28} {fn:>28} {b[0]:>10.2e} {a[0]:>10.2e} {b[0] / a[0]:>6.2f}x "
              f"{str(b[1] == a[1]):>9}", flush=True)


if __name__ == "__main__":
    main()

