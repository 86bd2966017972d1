"""Multi-target kernels against the per-target road.

Prints one table: operation, query length, targets per second on the byte
road (all targets handed to the multi-target kernel) and on the per-target
road of the same call, and their ratio.  The per-target road is forced by
one extra `str` target with a character above U+00FF (the query and the
other targets are ASCII `str`, which the byte road reads in place), so both
roads see the same 100,000 random targets.
Run: .venv/bin/python bench/multi.py
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import runnable_tiers, timed  # noqa: E402

COUNT = 100_000
FORCE_PER_TARGET = "\u0101"


def rand_str(rng, n):
    return "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(n))


def row(name, length, byte_road, per_target, count):
    print(f"{name:<36} {length:>5} {count / byte_road:>14.0f} {count / per_target:>14.0f} "
          f"{per_target / byte_road:>8.1f}x")


def main():
    rng = random.Random(1)
    tiers = runnable_tiers()
    print(f"{COUNT} targets, lengths 3/4 to 5/4 of the query; tiers: "
          f"{', '.join(n for n, _ in tiers)}")
    print(f"{'operation':<36} {'query':>5} {'byte road /s':>14} {'per-target /s':>14} {'ratio':>9}")
    cases = [("levenshtein_scores", 16), ("levenshtein_scores", 64),
             ("levenshtein_scores", 200), ("damerau_levenshtein_scores", 64),
             ("jaro_winkler_similarities", 64)]
    inputs = {}
    for name, m in cases:
        query = rand_str(rng, m)
        inputs[name, m] = query, [rand_str(rng, rng.randint(3 * m // 4, 5 * m // 4))
                                  for _ in range(COUNT)]
    for tier_name, tier in tiers:
        for name, m in cases:
            fn = getattr(tier, name)
            query, targets = inputs[name, m]
            forced = targets + [FORCE_PER_TARGET]
            byte_road = timed(lambda: fn(query, targets), 1.0)
            per_target = timed(lambda: fn(query, forced), 1.0)
            row(f"{tier_name} {name}", m, byte_road, per_target, COUNT)
        hook = getattr(tier, "_test_indel_multi", None)
        if hook is None:
            print("indel_multi: needs a build with QUORVAN_TEST_HOOKS=ON (scripts/setup.sh)")
            continue
        query, targets = inputs["damerau_levenshtein_scores", 64]
        query, targets = query.encode(), [t.encode() for t in targets]
        byte_road = timed(lambda: hook(query, targets), 1.0)
        per_target = timed(lambda: tier.indel_scores(query, targets), 1.0)
        row(f"{tier_name} indel_multi (vs indel_scores)", 64, byte_road, per_target, COUNT)


if __name__ == "__main__":
    main()
