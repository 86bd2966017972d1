"""Bulk comparisons against a Python loop over the one-to-many functions.

Prints one table: operation, sizes, workers, pairs per second, and the ratio
against the project's own baseline on the same inputs in the same run: a
Python loop calling the scorer's one-to-many function (for example
`levenshtein_scores`) once per query.  The speedup column divides by the
one-worker figure of the same operation.
A second table (`--baseline DIR`, DIR holding an older build of the
package) times cdist on 5,000 x 5,000 words of 4 to 12 letters for
Levenshtein, Indel normalized, Jaro-Winkler and OSA at 1, 2, 4 and 8 workers,
this build against the one in DIR, each side in a subprocess of its own,
alternating: million pairs per second, the ratio new / baseline and each
side's speedup over its own one worker.  Beside it a plain compute loop (no
memory traffic, one process per worker) gives the speedup that n workers of
pure compute get on this machine in the same run.
Run: .venv/bin/python bench/cdist.py [--quick] [--baseline DIR] [--only-baseline]
"""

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
    env = dict(os.environ)
    if package_dir is not None:
        env["PYTHONPATH"] = package_dir
    out = subprocess.run([sys.executable, "-c", SHORT_WORDS_CHILD, str(scorer), str(workers),
                          str(n), str(repeats)], env=env, check=True, capture_output=True,
                         text=True, cwd="/")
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
    print(f"cdist {n} x {n} words of 4-12 letters: this build against {baseline}")
    print(f"{'scorer':<18} {'workers':>7} {'new M pairs/s':>14} {'base M pairs/s':>15} "
          f"{'new/base':>9} {'new speedup':>12} {'base speedup':>13}")
    pairs = n * n
    for scorer, name in SHORT_WORD_SCORERS:
        new_one = base_one = None
        for workers in (1, 2, 4, 8):
            new = child_seconds(None, scorer, workers, n, repeats)
            base = child_seconds(baseline, scorer, workers, n, repeats)
            new_one = new_one or new
            base_one = base_one or base
            print(f"{name:<18} {workers:>7} {pairs / new / 1e6:>14.1f} {pairs / base / 1e6:>15.1f} "
                  f"{base / new:>8.2f}x {new_one / new:>11.2f}x {base_one / base:>12.2f}x")
    print(f"{'plain compute loop':<18} {8:>7} {'':>14} {'':>15} {'':>9} "
          f"{plain_loop_speedup(8):>11.2f}x")


def main():
    quick = "--quick" in sys.argv
    baseline = sys.argv[sys.argv.index("--baseline") + 1] if "--baseline" in sys.argv else None
    if "--only-baseline" in sys.argv:
        bench_short_words(baseline or "/work/baseline", 1_000 if quick else 5_000, 3)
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
    if baseline is not None:
        bench_short_words(baseline, 1_000 if quick else 5_000, 3)


if __name__ == "__main__":
    main()
