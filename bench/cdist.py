"""Bulk comparisons against a Python loop over the one-to-many functions.

Worker counts: 1 and N, N the processors this process may use (a
`taskset` narrows it), named on the first line.
Prints one table: operation, sizes, workers, pairs per second, and the ratio
against a Python loop calling the scorer's one-to-many function (for
example `levenshtein_scores`) once per query on the same inputs in the same
run.  The speedup column divides by the one-worker figure of the same
operation.
The sections after it measure in a subprocess of their own, and with
--baseline DIR the installed build in DIR beside this one in the same run
(a DIR without another build stops the bench before any table; without
--baseline they print this build's figures alone): cdist on 5,000 x 5,000
words of 4 to 12 letters for Levenshtein, Indel normalized, Jaro-Winkler
and OSA at 1, 2, 4, ... and N workers (million pairs per second, the ratio
new / baseline and each side's speedup over its own one worker, beside a
plain compute loop's speedup on N processes in the same run), rows of long
strings, the hits of cdist_above_threshold, cdist_top_k (k=5) and
cdist_above_threshold (a high threshold) on 5,000 x 5,000 short words at 1
and N workers, and levenshtein_score on long unrelated inputs.
Then the many-targets table: 64 and 1,000 queries against 10,000 to
2,000,000 targets for normalized Levenshtein, normalized Indel and
Jaro-Winkler at 1 and N workers, cdist_above_threshold (0.9, and 0.0 where
every hit fits a short run), cdist_top_k (k=10) and cdist on the same pairs,
each build in its own process (QUORVAN_BENCH_CASES="64x1000000,...",
QUORVAN_BENCH_SCORERS and QUORVAN_BENCH_WORKERS pick a part of it), and
one list against itself: cdist(names, names) over cdist(names, list(names)).
Then the few-queries table: 8 and 64 queries against 300,000 and 1,000,000
targets, cdist, cdist_top_k and cdist_above_threshold at 1 and N workers
beside the time of the first query alone and the limit the N-worker time
should keep to.
Run: .venv/bin/python bench/cdist.py [--quick] [--baseline DIR] [--only-baseline]
     [--only-block-rows] [--only-many-targets] [--only-few-queries] [--only-self]
     [--other DIR]
     [--baseline-name NAME] [--other-name NAME] [--dry-run]
(--only-baseline: only the short-word table; --other DIR: a second
installed build beside the baseline, which it needs.)
"""

import argparse
import collections
import json
import multiprocessing
import os
import pathlib
import resource
import subprocess
import time
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
from timing import (announce, command_line, load_baseline, processors, side_env,  # noqa: E402
                    timed, worker_counts)

CORES = processors()
# The worker counts of the tables that compare one worker with all of them.
WORKERS = sorted({1, CORES})


def words(rng, n, low=3, high=12):
    letters = b"abcdefghijklmnopqrstuvwxyz"
    return [bytes(rng.choice(letters) for _ in range(rng.randint(low, high))) for _ in range(n)]


def header():
    print(f"backend: {quorvan.backend_name}; workers {' and '.join(map(str, WORKERS))}")
    print(f"{'operation':<28} {'queries x targets':>18} {'workers':>7} {'pairs/s':>14} "
          f"{'vs loop':>8} {'speedup':>8}")


def line(name, nq, nt, workers, seconds, loop_seconds, one_worker_seconds):
    pairs = nq * nt
    print(f"{name:<28} {f'{nq} x {nt}':>18} {workers:>7} {pairs / seconds:>14.0f} "
          f"{loop_seconds / seconds:>7.2f}x {one_worker_seconds / seconds:>7.2f}x")


def bench_cdist(rng, scorer, fn_name, nq, nt):
    queries, targets = words(rng, nq), words(rng, nt)
    fn = getattr(quorvan, fn_name)
    loop = timed(lambda: [fn(q, targets) for q in queries], 1.0)
    one = None
    for workers in sorted({1, CORES}):
        t = timed(lambda: quorvan.cdist(queries, targets, scorer=scorer, cpu_count=workers), 1.0)
        one = one or t
        line(f"cdist {fn_name}", nq, nt, workers, t, loop, one)


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def bench_top_k(rng, n, slice_rows):
    """cdist_top_k over n x n words with all cores, against cdist on a slice
    of the rows (whose full matrix would not fit): pairs/s and the growth of
    the peak resident size during the call."""
    queries, targets = words(rng, n), words(rng, n)
    for k in (10, 1000):
        before = peak_rss_mb()
        start = time.perf_counter()
        quorvan.cdist_top_k(queries, targets, scorer=1, k=k, cpu_count=CORES)
        seconds = time.perf_counter() - start
        growth = peak_rss_mb() - before
        print(f"{f'cdist_top_k k={k}':<28} {f'{n} x {n}':>18} {CORES:>7} {n * n / seconds:>14.0f}"
              f"   peak RSS +{growth:.0f} MB")

    # The matrix last: its cells would set the peak for the calls above.
    part = queries[:slice_rows]
    matrix = timed(lambda: quorvan.cdist(part, targets, scorer=1, cpu_count=CORES), 1.0)
    print(f"{'cdist (row slice)':<28} {f'{slice_rows} x {n}':>18} {CORES:>7} "
          f"{slice_rows * n / matrix:>14.0f}")


def bench_streaming(rng, n, small):
    """cdist_above_threshold with a high threshold over n x n words, all
    cores: pairs/s, and the peak resident size it adds against a small run
    (equal: the hits go through a bounded queue, no matrix is made)."""
    queries, targets = words(rng, n), words(rng, n)
    for size in (small, n):
        q, t = queries[:size], targets[:size]
        before = peak_rss_mb()
        start = time.perf_counter()
        hits = sum(1 for _ in quorvan.cdist_above_threshold(q, t, scorer=1, threshold=0.9,
                                                            cpu_count=CORES))
        seconds = time.perf_counter() - start
        print(f"{'cdist_above_threshold 0.9':<28} {f'{size} x {size}':>18} {CORES:>7} "
              f"{size * size / seconds:>14.0f}   peak RSS +{peak_rss_mb() - before:.0f} MB, "
              f"{hits} hits")


# This build (against a baseline), each side in its own subprocess.


def long_strings(rng, n, low=100, high=256):
    letters = b"abcdefghijklmnopqrstuvwxyz"
    return [bytes(rng.choice(letters) for _ in range(rng.randint(low, high))) for _ in range(n)]


LONG_ROW_SCORERS = [
    (0, "Levenshtein", "levenshtein_scores"),
    (9, "Indel normalized", "indel_normalized_scores"),
    (7, "Jaro-Winkler", "jaro_winkler_similarities"),
    (2, "OSA", "damerau_levenshtein_scores"),
    (3, "OSA normalized", "damerau_levenshtein_normalized_scores"),
]


def measure_long_rows(quick):
    """Seconds per pair of 1-worker cdist and of a loop over the one-to-many
    function, on n x n strings of 100 to 256 letters."""
    n = 300 if quick else 1000
    rng = random.Random(3)
    queries, targets = long_strings(rng, n), long_strings(rng, n)
    out = {}
    for scorer, name, fn_name in LONG_ROW_SCORERS:
        fn = getattr(quorvan, fn_name)
        cdist = timed(lambda: quorvan.cdist(queries, targets, scorer=scorer, cpu_count=1), 0.0)
        loop = timed(lambda: [fn(q, targets) for q in queries], 0.0)
        out[name] = (cdist / (n * n), loop / (n * n))
    return {"n": n, "rows": out}


def measure_threshold(quick):
    """Seconds per delivered pair of cdist_above_threshold with every pair a
    hit (threshold 0), at 1 and CORES workers."""
    n = 400 if quick else 1000
    rng = random.Random(4)
    queries, targets = words(rng, n), words(rng, n)
    out = {}
    for workers in WORKERS:
        def run():
            it = quorvan.cdist_above_threshold(queries, targets, scorer=1, threshold=0.0,
                                               cpu_count=workers)
            collections.deque(it, maxlen=0)
        out[str(workers)] = min(timed(run, 0.0) for _ in range(3)) / (n * n)
    return {"n": n, "workers": out}


LONG_ALPHABETS = [("acgt", b"acgt"), ("a-z", b"abcdefghijklmnopqrstuvwxyz"),
                  ("bytes", bytes(range(256)))]


def measure_levenshtein_long(quick):
    """Seconds per levenshtein_score call on two unrelated random inputs of
    10,000 symbols, without a cutoff."""
    out = {}
    for name, alphabet in LONG_ALPHABETS:
        rng = random.Random(5)
        a = bytes(rng.choice(alphabet) for _ in range(10_000))
        b = bytes(rng.choice(alphabet) for _ in range(10_000))
        out[name] = min(timed(lambda: quorvan.levenshtein_score(a, b), 0.2) for _ in range(3))
    return out


# Top-k and threshold rows of short words: the scorers of the block rows.
BLOCK_ROW_SCORERS = [(1, "Levenshtein normalized"), (9, "Indel normalized"),
                     (7, "Jaro-Winkler")]


def measure_block_rows(quick):
    """Seconds per call of cdist_top_k (k=5) and of cdist_above_threshold
    with a high threshold (0.9, few hits) on n x n words of 4 to 12 letters,
    at 1 and CORES workers."""
    n = 1000 if quick else 5000
    rng = random.Random(6)
    queries, targets = words(rng, n, 4, 12), words(rng, n, 4, 12)
    out = {}
    for scorer, name in BLOCK_ROW_SCORERS:
        for workers in WORKERS:
            def top_k():
                quorvan.cdist_top_k(queries, targets, scorer=scorer, k=5, cpu_count=workers)

            def above():
                it = quorvan.cdist_above_threshold(queries, targets, scorer=scorer,
                                                   threshold=0.9, cpu_count=workers)
                collections.deque(it, maxlen=0)
            out[f"top_k {name} {workers}"] = min(timed(top_k, 0.0) for _ in range(2))
            out[f"above_threshold {name} {workers}"] = min(timed(above, 0.0) for _ in range(2))
    return {"n": n, "calls": out}


# Many targets: a short list of names against a large register.
MANY_SCORERS = [(1, "Levenshtein normalized"), (9, "Indel normalized"), (7, "Jaro-Winkler")]
# Results of cdist on more cells than this are timed on a slice of the
# queries, the same number of targets.
MATRIX_CELLS = 2**27


def bench_cases(default):
    """(queries, targets) cases from QUORVAN_BENCH_CASES ("64x10000,1000x100000"),
    else `default`."""
    text = os.environ.get("QUORVAN_BENCH_CASES")
    if not text:
        return default
    return [tuple(int(x) for x in case.split("x")) for case in text.split(",")]


def bench_list(name, default):
    text = os.environ.get(name)
    return [int(x) for x in text.split(",")] if text else default


def best_of_two(fn):
    return min(timed(fn, 0.0) for _ in range(2))


def measure_many_targets(quick):
    """Seconds per call of cdist_above_threshold (0.9, and 0.0 where every
    hit fits a short run), cdist_top_k (k=10) and cdist on the same pairs (on
    a slice of the queries when the matrix would be too large), words of 4
    to 12 letters, per case, scorer and worker count."""
    default = [(64, 10_000), (64, 100_000)] if quick else [
        (q, t) for q in (64, 1000) for t in (10_000, 100_000, 1_000_000, 2_000_000)]
    scorers = bench_list("QUORVAN_BENCH_SCORERS", [s for s, _ in MANY_SCORERS])

    out = {}
    for nq, nt in bench_cases(default):
        rng = random.Random(nq * 7 + nt)
        queries, targets = words(rng, nq, 4, 12), words(rng, nt, 4, 12)
        rows = max(1, min(nq, MATRIX_CELLS // nt))
        for scorer in scorers:
            for workers in bench_list("QUORVAN_BENCH_WORKERS", WORKERS):
                key = f"{scorer} {nq} {nt} {workers}"

                def above(threshold):
                    it = quorvan.cdist_above_threshold(queries, targets, scorer=scorer,
                                                       threshold=threshold, cpu_count=workers)
                    collections.deque(it, maxlen=0)

                out[key + " threshold 0.9"] = best_of_two(lambda: above(0.9))
                if nq * nt <= 1_000_000:
                    out[key + " threshold 0.0"] = best_of_two(lambda: above(0.0))
                out[key + " top_k 10"] = best_of_two(
                    lambda: quorvan.cdist_top_k(queries, targets, scorer=scorer, k=10,
                                                cpu_count=workers))
                out[key + " cdist"] = best_of_two(
                    lambda: quorvan.cdist(queries[:rows], targets, scorer=scorer,
                                          cpu_count=workers)) * nq / rows
    return out


def measure_self(quick):
    """Seconds per cdist call of a list against itself (the same object) and
    against a copy of it, words of 4 to 12 letters."""
    out = {}
    for n in (1000, 2000) if quick else (5000, 10000):
        rng = random.Random(n)
        names = words(rng, n, 4, 12)
        copy = list(names)
        for scorer in (0, 9, 7):
            for workers in WORKERS:
                for kind, targets in (("same", names), ("copy", copy)):
                    out[f"{scorer} {n} {workers} {kind}"] = min(
                        timed(lambda: quorvan.cdist(names, targets, scorer=scorer,
                                                    cpu_count=workers), 0.0)
                        for _ in range(2))
    return out


def measure_few_queries(quick):
    """Seconds per call (best of three after one untimed) of cdist, cdist_top_k (k=10) and
    cdist_above_threshold (0.9) with few queries against many targets,
    words of 4 to 12 letters, at 1 and CORES workers, and of each call with its
    first query alone on 1 worker."""
    cases = bench_cases([(8, 30_000), (64, 30_000)] if quick else
                        [(8, 300_000), (64, 300_000), (8, 1_000_000), (64, 1_000_000)])
    scorers = bench_list("QUORVAN_BENCH_SCORERS", [s for s, _ in MANY_SCORERS])
    out = {}
    warm = True
    for nq, nt in cases:
        rng = random.Random(nq * 11 + nt)
        queries, targets = words(rng, nq, 4, 12), words(rng, nt, 4, 12)
        if warm:
            # A new process's first large results fault in fresh pages until
            # the allocator keeps some: not what a running program sees.
            for _ in range(8):
                quorvan.cdist(queries, targets, scorer=scorers[0], cpu_count=CORES)
            warm = False
        for scorer in scorers:
            calls = {
                "cdist": lambda q, w: quorvan.cdist(q, targets, scorer=scorer, cpu_count=w),
                "top_k 10": lambda q, w: quorvan.cdist_top_k(q, targets, scorer=scorer, k=10,
                                                             cpu_count=w),
                "threshold 0.9": lambda q, w: collections.deque(quorvan.cdist_above_threshold(
                    q, targets, scorer=scorer, threshold=0.9, cpu_count=w), maxlen=0),
            }
            # Each call once untimed first: the first large results of a
            # process come from fresh pages, later ones from the allocator's
            # own, on every build alike.
            for name, call in calls.items():
                key = f"{scorer} {nq} {nt} {name}"
                for w in WORKERS:
                    call(queries, w)
                    out[f"{key} {w}"] = min(timed(lambda: call(queries, w), 0.0)
                                            for _ in range(3))
                call(queries[:1], 1)
                out[f"{key} 0"] = min(timed(lambda: call(queries[:1], 1), 0.0)
                                      for _ in range(3))
    return out


MEASURES = {
    "few_queries": measure_few_queries,
    "many_targets": measure_many_targets,
    "self": measure_self,
    "block_rows": measure_block_rows,
    "long_rows": measure_long_rows,
    "threshold": measure_threshold,
    "levenshtein_long": measure_levenshtein_long,
}


def measure_side(name, quick, pythonpath=None):
    """Runs MEASURES[name] in a subprocess (with PYTHONPATH set to the
    baseline package's parent when given) and returns its result."""
    env = side_env(pythonpath)
    # NumPy's BLAS threads would only take cores from both sides.
    env.setdefault("OPENBLAS_NUM_THREADS", "1")
    cmd = [sys.executable, __file__, "--measure", name] + (["--quick"] if quick else [])
    done = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def fastest(a, b):
    """Element by element the smaller time of two results of one measure."""
    if isinstance(a, dict):
        return {k: fastest(a[k], b[k]) for k in a}
    if isinstance(a, list):
        return [fastest(x, y) for x, y in zip(a, b)]
    return min(a, b) if isinstance(a, float) else a


def both_sides(name, quick, baseline, rounds=2):
    """The new build's and the baseline's result (None without one), the
    sides alternating for `rounds` rounds, each time the fastest seen: a
    shared machine's busy moments then weigh on neither side."""
    new, *base = sides(name, quick, [baseline] if baseline else [], rounds)
    return new, base[0] if base else None


def side_header(title, compared):
    print()
    print(title)
    print(f"{'operation':<44} {'sizes':>14} {'new':>12}"
          + (f" {'baseline':>12} {'speedup':>8}" if compared else ""))


def side_line(name, sizes, new, base, unit):
    """A row of this build's time and, when `base` is not None, the
    baseline's and their ratio."""
    scale = {"us": 1e6, "ms": 1e3}[unit]
    shown = "" if base is None else f" {base * scale:>9.3f} {unit} {base / new:>7.2f}x"
    print(f"{name:<44} {sizes:>14} {new * scale:>9.3f} {unit}{shown}")


def long_rows_section(quick, baseline):
    """cdist rows of long strings (1 worker) and the one-to-many function on
    the same data: time per pair; 'row / 1-to-many' is the new row's time
    over the new one-to-many function's time."""
    new, base = both_sides("long_rows", quick, baseline)
    n = new["n"]
    side_header(f"rows of {n} x {n} strings of 100-256 letters, 1 worker, time per pair",
                base)
    for name, (row, loop) in new["rows"].items():
        brow, bloop = base["rows"][name] if base else (None, None)
        side_line(f"cdist {name}", f"{n} x {n}", row, brow, "us")
        side_line(f"  one-to-many {name}", f"{n} x {n}", loop, bloop, "us")
        print(f"{'  row / one-to-many' + (' (new, baseline)' if base else ''):<44} {'':>14} "
              f"{row / loop:>12.2f}" + (f" {brow / bloop:>12.2f}" if base else ""))


def threshold_section(quick, baseline):
    new, base = both_sides("threshold", quick, baseline)
    n = new["n"]
    side_header("cdist_above_threshold, every pair a hit, time per delivered pair", base)
    for workers, t in new["workers"].items():
        side_line(f"cdist_above_threshold {workers} worker(s)", f"{n} x {n}", t,
                  base and base["workers"][workers], "us")


def block_rows_section(quick, baseline):
    new, base = both_sides("block_rows", quick, baseline)
    n = new["n"]
    side_header(f"cdist_top_k k=5 and cdist_above_threshold 0.9, {n} x {n} words of 4-12 "
                "letters, time per call", base)
    for name, t in new["calls"].items():
        side_line(name + " worker(s)", f"{n} x {n}", t, base and base["calls"][name], "ms")


def levenshtein_long_section(quick, baseline):
    new, base = both_sides("levenshtein_long", quick, baseline)
    side_header("levenshtein_score, two unrelated inputs, no cutoff, time per call", base)
    for name, t in new.items():
        side_line(f"levenshtein_score {name}", "10000 x 10000", t, base and base[name], "ms")


def sides(name, quick, baselines, rounds=1):
    """This build's result and each baseline's, the sides alternating for
    `rounds` rounds, each time the fastest seen."""
    results = [None] * (1 + len(baselines))
    for _ in range(rounds):
        for i, path in enumerate([None] + baselines):
            r = measure_side(name, quick, path)
            results[i] = r if results[i] is None else fastest(results[i], r)
    return results


def many_targets_section(quick, baselines, names):
    """The many-targets table: each call's time on this build and on the
    baselines, the first baseline's time over this build's, and this
    build's time per pair over cdist's on the same pairs."""
    new, *bases = sides("many_targets", quick, baselines)
    print()
    print("many targets: words of 4-12 letters, time per call (cdist: on the same pairs, "
          "a slice of the queries where the matrix is large)")
    cols = "".join(f" {n[:12]:>12}" for n in names[:len(bases)])
    versus = f" {'vs ' + names[0][:8]:>11}" if bases else ""
    print(f"{'scorer':<8} {'queries x targets':>18} {'w':>2} {'call':<14} {'new':>10}{cols}"
          f"{versus} {'/ cdist':>8}")
    for key, t in new.items():
        scorer, nq, nt, workers, *call = key.split()
        call = " ".join(call)
        if call == "cdist":
            continue
        cdist = new[f"{scorer} {nq} {nt} {workers} cdist"]
        others = "".join(f" {b[key]:>10.3f} s" if key in b else f" {'-':>12}" for b in bases)
        vs = "" if not bases else (f" {bases[0][key] / t:>10.2f}x" if key in bases[0]
                                   else f" {'-':>11}")
        print(f"{scorer:<8} {f'{nq} x {nt}':>18} {workers:>2} {call:<14} {t:>8.3f} s{others}"
              f"{vs} {t / cdist:>7.2f}x")
    for key, t in new.items():
        if key.endswith(" cdist"):
            scorer, nq, nt, workers, _ = key.split()
            others = "".join(f" {b[key]:>10.3f} s" for b in bases)
            print(f"{scorer:<8} {f'{nq} x {nt}':>18} {workers:>2} {'cdist':<14} {t:>8.3f} s"
                  f"{others}")


def few_queries_section(quick, baselines, names):
    """Few queries against many targets: t1 and tN (1 and N = CORES
    workers), t0 (the first query alone, 1 worker) and the limit
    t0 + c x (t1 - t0) / N (c = 2 for cdist, whose large results are partly
    memory-bound, 1.5 otherwise), beside each baseline's t1 and tN."""
    new, *bases = sides("few_queries", quick, baselines)
    print()
    print(f"few queries: words of 4-12 letters, time per call; limit = t0 + c (t1 - t0) / "
          f"{CORES}, c = 2 for cdist, 1.5 otherwise")
    tn = f"t{CORES}"
    cols = "".join(f" {n[:9] + ' t1':>12} {n[:9] + ' ' + tn:>12}" for n in names[:len(bases)])
    print(f"{'scorer':<6} {'queries x targets':>18} {'call':<14} {'t1':>9} {tn:>9} "
          f"{'t0':>9} {'limit':>9} {'ok':>3}{cols}")
    for key in new:
        if not key.endswith(" 1"):
            continue
        base = key[:-2]
        scorer, nq, nt, *call = base.split()
        call = " ".join(call)
        t1, t8, t0 = new[base + " 1"], new[f"{base} {CORES}"], new[base + " 0"]
        c = 2.0 if call == "cdist" else 1.5
        limit = t0 + c * (t1 - t0) / CORES
        ok = "yes" if t8 <= limit and t8 <= t1 else "no"
        others = "".join(f" {b[base + ' 1'] * 1e3:>9.1f} ms "
                         f"{b[f'{base} {CORES}'] * 1e3:>9.1f} ms" for b in bases)
        print(f"{scorer:<6} {f'{nq} x {nt}':>18} {call:<14} {t1 * 1e3:>6.1f} ms {t8 * 1e3:>6.1f} ms "
              f"{t0 * 1e3:>6.1f} ms {limit * 1e3:>6.1f} ms {ok:>3}{others}")


def self_section(quick, baselines, names):
    new, *bases = sides("self", quick, baselines, rounds=2)
    print()
    print("one list against itself: cdist(names, names) over cdist(names, list(names)), "
          "words of 4-12 letters")
    print(f"{'scorer':<8} {'n':>6} {'w':>2} {'same':>10} {'copy':>10} {'ratio':>6}"
          + "".join(f" {n[:10] + ' ratio':>17}" for n in names[:len(bases)]))
    for key, t in new.items():
        if not key.endswith(" same"):
            continue
        scorer, n, workers, _ = key.split()
        copy = key[:-4] + "copy"
        ratios = "".join(f" {b[key] / b[copy]:>17.2f}" for b in bases)
        print(f"{scorer:<8} {n:>6} {workers:>2} {t * 1e3:>7.1f} ms {new[copy] * 1e3:>7.1f} ms "
              f"{t / new[copy]:>6.2f}{ratios}")


# The short-word table: one cdist call timed in a fresh process, so the
# two builds never share one (their C++ types would clash).
SHORT_WORDS_CHILD = r"""
import random, sys, time
import quorvan
scorer, workers, n, repeats = (int(a) for a in sys.argv[1:5])
rng = random.Random(7)
letters = b"abcdefghijklmnopqrstuvwxyz"
words = [bytes(rng.choice(letters) for _ in range(rng.randint(4, 12))) for _ in range(2 * n)]
queries, targets = words[:n], words[n:]
quorvan.cdist(queries[:200], targets, scorer=scorer, cpu_count=workers)
best = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    quorvan.cdist(queries, targets, scorer=scorer, cpu_count=workers)
    best = min(best, time.perf_counter() - start)
print(best)
"""

SHORT_WORD_SCORERS = ((0, "Levenshtein"), (9, "Indel normalized"), (7, "Jaro-Winkler"),
                      (2, "OSA"))


def child_seconds(package_dir, scorer, workers, n, repeats):
    out = subprocess.run([sys.executable, "-c", SHORT_WORDS_CHILD, str(scorer), str(workers),
                          str(n), str(repeats)], env=side_env(package_dir), check=True,
                         capture_output=True, text=True, cwd="/")
    return float(out.stdout.strip())


def plain_loop(count):
    x = 0
    for i in range(count):
        x ^= i * 2654435761
    return x


def plain_loop_speedup(workers, count=4_000_000):
    """Speedup of `workers` processes each running the same pure compute
    loop over one process running it once."""
    def run(n):
        with multiprocessing.get_context("fork").Pool(n) as pool:
            start = time.perf_counter()
            pool.map(plain_loop, [count] * n)
            return time.perf_counter() - start
    one = min(run(1) for _ in range(2))
    many = min(run(workers) for _ in range(2))
    return workers * one / many


def bench_short_words(baseline, n, repeats):
    print()
    if not baseline:
        print(f"cdist {n} x {n} words of 4-12 letters")
        print(f"{'scorer':<18} {'workers':>7} {'M pairs/s':>14} {'speedup':>12}")
    else:
        print(f"cdist {n} x {n} words of 4-12 letters: this build against {baseline}")
        print(f"{'scorer':<18} {'workers':>7} {'new M pairs/s':>14} {'base M pairs/s':>15} "
              f"{'new/base':>9} {'new speedup':>12} {'base speedup':>13}")
    pairs = n * n
    for scorer, name in SHORT_WORD_SCORERS:
        new_one = base_one = None
        for workers in worker_counts(CORES):
            new = child_seconds(None, scorer, workers, n, repeats)
            new_one = new_one or new
            if not baseline:
                print(f"{name:<18} {workers:>7} {pairs / new / 1e6:>14.1f} "
                      f"{new_one / new:>11.2f}x")
                continue
            base = child_seconds(baseline, scorer, workers, n, repeats)
            base_one = base_one or base
            print(f"{name:<18} {workers:>7} {pairs / new / 1e6:>14.1f} {pairs / base / 1e6:>15.1f} "
                  f"{base / new:>8.2f}x {new_one / new:>11.2f}x {base_one / base:>12.2f}x")
    gap = f" {'':>15} {'':>9}" if baseline else ""
    print(f"{'plain compute loop':<18} {CORES:>7} {'':>14}{gap} "
          f"{plain_loop_speedup(CORES):>11.2f}x")


def arguments():
    parser = command_line(__doc__, baseline=True)
    parser.add_argument("--quick", action="store_true",
                        help="smaller inputs, a shorter run")
    only = parser.add_mutually_exclusive_group()
    for option, what in (("--only-baseline", "the short-word table"),
                         ("--only-block-rows", "the top-k and threshold rows of short words"),
                         ("--only-many-targets", "the many-targets and self tables"),
                         ("--only-few-queries", "the few-queries table"),
                         ("--only-self", "the table of one list against itself")):
        only.add_argument(option, action="store_true", help=f"only {what}")
    parser.add_argument("--other", metavar="DIR",
                        help="a second installed build beside the --baseline one")
    parser.add_argument("--baseline-name", default="baseline", metavar="NAME",
                        help="the baseline's name in the column headers")
    parser.add_argument("--other-name", default="other", metavar="NAME",
                        help="the --other build's name in the column headers")
    parser.add_argument("--measure", choices=MEASURES, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.other and not args.baseline:
        parser.error("--other DIR goes beside a --baseline DIR")
    return args


def main():
    args = arguments()
    quick = args.quick
    if args.measure:
        print(json.dumps(MEASURES[args.measure](quick)))
        return
    baseline = load_baseline(args.baseline)
    other = load_baseline(args.other, "--other")
    announce(args, workers=CORES, baseline=", ".join(filter(None, (baseline, other))))
    if args.only_baseline:
        bench_short_words(baseline, 1_000 if quick else 5_000, 3)
        return
    if args.only_block_rows:
        block_rows_section(quick, baseline)
        return
    # --other DIR: a second baseline beside the first in the tables below
    # (the package of an older commit, say).
    baselines = [path for path in (baseline, other) if path]
    names = [args.baseline_name] + ([args.other_name] if other else [])
    if args.only_few_queries:
        few_queries_section(quick, baselines, names)
        return
    if args.only_self:
        self_section(quick, baselines, names)
        return
    if args.only_many_targets:
        many_targets_section(quick, baselines, names)
        self_section(quick, baselines, names)
        return
    rng = random.Random(1)
    header()
    # The bounded-memory calls first: the matrices below raise the peak
    # resident size that their rows report.
    n = 4_000 if quick else 20_000
    bench_streaming(rng, n, 2_000)
    bench_top_k(rng, n, 2_000)
    nq, nt = (200, 2_000) if quick else (1_000, 10_000)
    bench_cdist(rng, 0, "levenshtein_scores", nq, nt)
    bench_cdist(rng, 1, "levenshtein_normalized_scores", nq, nt)
    bench_cdist(rng, 6, "jaro_similarities", nq, nt)
    bench_cdist(rng, 9, "indel_normalized_scores", nq // 4, nt)
    # Each side in its own process: nothing above affects them.
    bench_short_words(baseline, 1_000 if quick else 5_000, 3)
    long_rows_section(quick, baseline)
    threshold_section(quick, baseline)
    block_rows_section(quick, baseline)
    levenshtein_long_section(quick, baseline)
    few_queries_section(quick, baselines, names)
    many_targets_section(quick, baselines, names)
    self_section(quick, baselines, names)


if __name__ == "__main__":
    main()
