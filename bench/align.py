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
Run: .venv/bin/python bench/align.py  (only the _tierd tables: add "tierd";
only the batch table: add "batch"; only the prepared batch table: add
"prepared"; only the bounded-memory table: add "bounded"; only the many-target
table: add "many"; only the per-call table: add "calls"; only the
many-target per-cell table: add "cells")
A per-call table times the three single-pair functions on 100 x 100 random
DNA (linear and affine gaps) in ns per call, per tier.  A per-cell table
scores one 300-symbol query against 10,000 targets of 150-450 symbols with
each many-target function beside a Python loop of its single-pair function
on the same inputs: GCUPS of both and the ratio (many-target rate over the
loop's), per tier.
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
from timing import runnable_tiers, timed  # noqa: E402
from reference import smith_waterman  # noqa: E402


def dna(rng, n):
    return bytes(rng.choice(b"ACGT") for _ in range(n))


def main():
    rng = random.Random(7)
    tiers = runnable_tiers()
    if sys.argv[1:] == ["tierd"]:
        return portable_rows(rng, tiers)
    if sys.argv[1:] == ["batch"]:
        return batch_rows(rng, tiers)
    if sys.argv[1:] == ["prepared"]:
        return prepared_batch_rows(tiers, rng)
    if sys.argv[1:] == ["bounded"]:
        return bounded_rows(tiers)
    if sys.argv[1:] == ["many"]:
        return many_target_cases(rng, tiers)
    if sys.argv[1:] == ["calls"]:
        return call_cost_rows(rng, tiers)
    if sys.argv[1:] == ["cells"]:
        return many_target_cell_rows(rng, tiers)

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
    batch_rows(rng, tiers)
    prepared_batch_rows(tiers, rng)
    many_target_cases(rng, tiers)
    path_rows(tiers, rng)
    traceback_rows(tiers, [(dna(rng, 1000), dna(rng, 1000), 2, (16, 32, 64)),
                           (dna(rng, 1000), dna(rng, 10000), 2, (16, 32, 64)),
                           (dna(rng, 60), dna(rng, 60), 1, (8,))])
    portable_rows(rng, tiers)
    bounded_rows(tiers)
    call_cost_rows(rng, tiers)
    many_target_cell_rows(rng, tiers)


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
        return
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


def similar(rng, seq, fraction):
    """seq with about `fraction` of its symbols substituted, deleted or
    inserted."""
    out = bytearray()
    for c in seq:
        r = rng.random()
        if r < fraction / 3:
            out.append(rng.choice(b"ACGT"))
        elif r < 2 * fraction / 3:
            continue
        elif r < fraction:
            out += bytes((c, rng.choice(b"ACGT")))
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
    for name, tier in tiers:
        if not hasattr(tier, "needleman_wunsch_path"):
            continue
        for fn, score_fn, kw in roads:
            for label, a, b in pairs:
                cells = len(a) * len(b)
                path = timed(lambda: getattr(tier, fn)(a, b, **kw))
                score = timed(lambda: getattr(tier, score_fn)(a, b, **kw))
                print(f"{name:>6} {fn:>27} {label:>8} {len(a):>5} x {len(b):<5} "
                      f"{cells / path / 1e9:>11.2f} {cells / score / 1e9:>12.2f} "
                      f"{score / path:>7.2f}")


def traceback_rows(tiers, cases):
    print()
    print("local traceback, gap -1, vs smith_waterman_score on the same pair and width")
    print(f"{'tier':>6} {'function':>25} {'pair':>12} {'width':>6} {'GCUPS':>8} "
          f"{'score GCUPS':>12} {'slower':>7} {'plane B/cell':>13}")
    for name, tier in tiers:
        if not hasattr(tier, "smith_waterman_cigar"):
            continue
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
    for name, tier in tiers:
        if not hasattr(tier, "_prepare_smith_waterman_scores"):
            continue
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


if __name__ == "__main__":
    main()
