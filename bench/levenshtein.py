"""Levenshtein throughput on byte pairs.

Prints one table: length, pairs/s, cells/s and the speed-up over the pure
Python dynamic program of tests/reference.py on the same inputs.
Run: .venv/bin/python bench/levenshtein.py
"""

import random

from _timing import timed

import quorvan  # noqa: E402
from reference import levenshtein as reference_levenshtein  # noqa: E402


def main():
    rng = random.Random(1)
    print(f"backend: {quorvan.backend_name}")
    print(f"{'length':>7} {'pairs/s':>12} {'Gcells/s':>9} {'ns/call':>9} {'vs python DP':>13}")
    for n in (8, 64, 256, 2000):
        pairs = [
            (bytes(rng.choice(b"ACGT") for _ in range(n)), bytes(rng.choice(b"ACGT") for _ in range(n)))
            for _ in range(64)
        ]
        lev = quorvan.levenshtein_score

        def run():
            for a, b in pairs:
                lev(a, b)

        per_pair = timed(run) / len(pairs)
        a, b = pairs[0]
        ref = timed(lambda: reference_levenshtein(a, b), 0.2 if n < 2000 else 1.0)
        print(
            f"{n:>7} {1 / per_pair:>12.0f} {n * n / per_pair / 1e9:>9.2f} "
            f"{per_pair * 1e9:>9.0f} {ref / per_pair:>12.0f}x"
        )


if __name__ == "__main__":
    main()
