"""Bulk comparisons against a Python loop over the one-to-many functions.

Prints one table: operation, sizes, workers, pairs per second, and the ratio
against the project's own baseline on the same inputs in the same run: a
Python loop calling the scorer's one-to-many function (for example
`levenshtein_scores`) once per query.  The speedup column divides by the
one-worker figure of the same operation.
Run: .venv/bin/python bench/cdist.py [--quick]
"""

import os
import pathlib
import resource
import time
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
from timing import timed  # noqa: E402

CORES = os.cpu_count() or 1


def words(rng, n, low=3, high=12):
    letters = b"abcdefghijklmnopqrstuvwxyz"
    return [bytes(rng.choice(letters) for _ in range(rng.randint(low, high))) for _ in range(n)]


def header():
    print(f"backend: {quorvan.backend_name}; {CORES} cores")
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


def main():
    quick = "--quick" in sys.argv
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


if __name__ == "__main__":
    main()
