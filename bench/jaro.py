"""Jaro throughput on byte inputs.

Prints one table: operation, lengths, pairs (or targets) per second and the
ratio against a slower road on the same inputs in the same run.  Single pairs
are compared with the pure Python Jaro of tests/reference.py; the vector road
of jaro_similarities is compared with its per-target road (the same call with
one extra target of 257 bytes, which sends every target there).
Run: .venv/bin/python bench/jaro.py
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
from timing import begin, command_line, per_pair, timed  # noqa: E402
from reference import jaro as reference_jaro  # noqa: E402

DECLINER = b"z" * 257


def rand_bytes(rng, n):
    return bytes(rng.choice(b"abcdefghijklmnop") for _ in range(n))


def main():
    begin(command_line(__doc__).parse_args())
    rng = random.Random(1)
    print(f"backend: {quorvan.backend_name}")
    print(f"{'operation':<28} {'lengths':>9} {'per second':>12} {'ratio':>22}")
    for n in (8, 64, 200, 1000):
        pairs = [(rand_bytes(rng, n), rand_bytes(rng, n)) for _ in range(64)]
        native = per_pair(quorvan.jaro_similarity, pairs)
        ref = per_pair(reference_jaro, pairs[:1], 0.2)
        print(f"{'jaro_similarity':<28} {n:>4}x{n:<4} {1 / native:>12.0f} "
              f"{ref / native:>10.0f}x python ref")
    for lq, lt in ((8, 8), (32, 32), (64, 64), (100, 120), (256, 256)):
        query = rand_bytes(rng, lq)
        targets = [rand_bytes(rng, rng.randint(lt // 2, lt)) for _ in range(4096)]
        many = targets + [DECLINER]
        for name in ("jaro_similarities", "jaro_winkler_similarities"):
            fn = getattr(quorvan, name)
            vector = timed(lambda: fn(query, targets)) / len(targets)
            per_target = timed(lambda: fn(query, many)) / len(many)
            print(f"{name:<28} {lq:>4}x{lt:<4} {1 / vector:>12.0f} "
                  f"{per_target / vector:>10.1f}x per-target")


if __name__ == "__main__":
    main()
