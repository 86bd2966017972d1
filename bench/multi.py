"""One-to-many metrics: the byte road against the per-target road.

Prints one table: operation, query length, targets per second on the byte
road (the call as it is) and on the per-target road of the same call, their
ratio, and the time per target relative to levenshtein_scores at the same
length in the same run.  Targets are random lowercase ASCII `str` as long as
the query; the per-target road is forced by one extra `str` target with a
character above U+00FF, so both roads see the same targets.  The single-pair
kernels are the project's scalar reference here.
Run: .venv/bin/python bench/multi.py [length ...] [--dry-run]
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import begin, command_line, positive, runnable_tiers, timed  # noqa: E402

FORCE_PER_TARGET = "\u0101"
LENGTHS = [8, 16, 32, 64, 65, 200, 1000]
OPERATIONS = ["levenshtein_scores", "damerau_levenshtein_scores", "indel_scores",
              "jaro_winkler_similarities"]
# Query bytes x targets per call: long enough to time, short enough that the
# slowest per-target road stays within a few seconds.
WORK = 2_000_000


def rand_str(rng, n):
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))


def main():
    parser = command_line(__doc__)
    parser.add_argument("lengths", type=positive, nargs="*", default=LENGTHS,
                        metavar="length",
                        help=f"query lengths (default: {' '.join(map(str, LENGTHS))})")
    args = parser.parse_args()
    lengths = args.lengths
    begin(args, "each")
    rng = random.Random(1)
    tiers = runnable_tiers()
    print(f"targets as long as the query; tiers: {', '.join(n for n, _ in tiers)}")
    print(f"{'tier':<7} {'operation':<28} {'query':>5} {'targets':>7} {'byte road /s':>13} "
          f"{'per-target /s':>14} {'ratio':>7} {'time vs lev':>12}")
    inputs = {}
    for m in lengths:
        count = max(1000, WORK // m)
        inputs[m] = rand_str(rng, m), [rand_str(rng, m) for _ in range(count)]
    for tier_name, tier in tiers:
        for m in lengths:
            query, targets = inputs[m]
            count = len(targets)
            forced = targets + [FORCE_PER_TARGET]
            levenshtein_time = None
            for name in OPERATIONS:
                fn = getattr(tier, name)
                byte_road = timed(lambda: fn(query, targets), 0.5) / count
                per_target = timed(lambda: fn(query, forced), 0.5) / count
                if levenshtein_time is None:
                    levenshtein_time = byte_road
                print(f"{tier_name:<7} {name:<28} {m:>5} {count:>7} {1 / byte_road:>13.0f} "
                      f"{1 / per_target:>14.0f} {per_target / byte_road:>6.1f}x "
                      f"{byte_road / levenshtein_time:>11.2f}x")


if __name__ == "__main__":
    main()
