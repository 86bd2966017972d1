"""Costs that follow an object's life rather than its kernel: path results
over object inputs (made, kept in a list, collected) and the
cdist_above_threshold iterator handing out hits one by one.

Prints one table, a row per case and tier this processor runs: microseconds
per call (or per 1,000 hits for the iterator).  With "--baseline DIR" the
build in DIR (first on the module path) runs the same cases too, and the
table adds its time and the ratio baseline / new (a DIR without another
installed build stops the bench).  The iterator runs on 1 worker and on
every processor this process may use.  Each build runs in its own
interpreter, the two taking turns for a number of rounds (3 unless
"--rounds N"); each keeps its fastest time.
Run: .venv/bin/python bench/lifetimes.py [--baseline DIR] [--rounds N] [--dry-run]
"""

import gc
import json
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import (command_line, print_side_by_side, processors,  # noqa: E402
                    ratio_note, runnable_tiers, side_by_side, timed)

AFFINE = {"gap_open_score": -3, "gap_extend_score": -1}


class Tok:
    """A symbol of Python code, as object inputs are."""

    __slots__ = ("c",)

    def __init__(self, c):
        self.c = c

    def __hash__(self):
        return hash(self.c)

    def __eq__(self, other):
        return self.c == other.c


def tokens(text):
    return [Tok(c) for c in text]


def kept(fn, q, t, n, **kw):
    """Seconds per result of n results made and kept in a list (the
    collector runs as they pile up), then dropped and collected."""

    def run():
        results = [fn(q, t, **kw) for _ in range(n)]
        del results
        gc.collect()

    return timed(run, 0.3) / n


class Bar:
    """A progress bar that only counts, so the table shows the iterator's
    own cost of the progress events."""

    def __init__(self, total):
        self.done = 0

    def update(self, n):
        self.done += n

    def close(self):
        pass


def iterate(t, words, cpu, bar=None):
    """Seconds per 1,000 hits of one iterator over every pair."""
    start = time.perf_counter()
    hits = sum(1 for _ in t.cdist_above_threshold(words, words[:], scorer=1, threshold=0.0,
                                                  cpu_count=cpu, tqdm=bar))
    return (time.perf_counter() - start) / hits * 1000


def cases(t):
    short_q, short_t = tokens("ACGTTGCAAC"), tokens("ACGTGCAAGC")
    long_q, long_t = tokens("ACGT" * 50), tokens("AGCT" * 50)
    rows = []
    for name in ("needleman_wunsch_path", "smith_waterman_path"):
        fn = getattr(t, name)
        for gaps, kw in (("linear", {}), ("affine", AFFINE)):
            rows.append((f"{name} {gaps} 10 x 10 objects",
                         lambda fn=fn, kw=kw: timed(lambda: fn(short_q, short_t, **kw), 0.2)))
            rows.append((f"{name} {gaps} 200 x 200 objects",
                         lambda fn=fn, kw=kw: timed(lambda: fn(long_q, long_t, **kw), 0.2)))
            rows.append((f"{name} {gaps} 10 x 10, 20,000 kept",
                         lambda fn=fn, kw=kw: kept(fn, short_q, short_t, 20000, **kw)))
    if "cdist_above_threshold" in vars(t) and not t.__name__.endswith("_tierd"):
        words = [b"wd%05d" % i for i in range(800)]
        for cpu in sorted({1, processors()}):
            for bar in (None, Bar):
                label = f"800 x 800 hits, {cpu} workers{', bar' if bar else ''}, per 1000"
                rows.append((f"cdist_above_threshold {label}",
                             lambda cpu=cpu, bar=bar: min(iterate(t, words, cpu, bar)
                                                          for _ in range(3))))
    return rows


def measure():
    out = {}
    for name, t in runnable_tiers():
        out[name] = {label: min(run() for _ in range(3)) for label, run in cases(t)}
    return out


def main():
    args = command_line(__doc__, baseline=True, rounds=3, worker=True).parse_args()
    if args.worker:
        print(json.dumps(measure()))
        return
    rounds, new, old = side_by_side(__file__, args, processors())
    print(f"object lifetimes (us, fastest of {rounds} {'alternating ' if old else ''}rounds"
          f"{ratio_note(old)})")
    print_side_by_side(new, old, "case", 62, "us", 1e6, ">9.2f")


if __name__ == "__main__":
    main()
