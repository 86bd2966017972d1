"""Edit-distance throughput for one pair at a time.

Prints one table: metric, input kind, length, pairs/s, cells/s and the
speed-up over the pure Python dynamic program of tests/reference.py on the
same inputs.  Bytes take the byte kernels; 2-byte str inputs are encoded to
16-bit tokens first and take the token kernels.
Run: .venv/bin/python bench/metrics.py [length ...]
"""

import pathlib
import random
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))

import quorvan  # noqa: E402
import reference  # noqa: E402

METRICS = [
    ("levenshtein", quorvan.levenshtein_score, reference.levenshtein),
    ("damerau_levenshtein", quorvan.damerau_levenshtein_score, reference.osa),
    ("indel", quorvan.indel_score, reference.indel),
]

KINDS = {
    "bytes": lambda symbols: bytes(b"ACGT"[x] for x in symbols),
    "2-byte str": lambda symbols: "".join("\u0100\u0101\u0102\u0103"[x] for x in symbols),
}


def timed(fn, min_seconds=0.3):
    calls, start = 0, time.perf_counter()
    while True:
        fn()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / calls


def main():
    lengths = [int(a) for a in sys.argv[1:]] or [8, 64, 256]
    rng = random.Random(1)
    print(f"backend: {quorvan.backend_name}")
    print(f"{'metric':<20} {'kind':<11} {'length':>6} {'pairs/s':>12} {'Mcells/s':>9} {'vs python DP':>13}")
    for name, native, ref in METRICS:
        for kind, make in KINDS.items():
            for n in lengths:
                pairs = [
                    (make([rng.randrange(4) for _ in range(n)]), make([rng.randrange(4) for _ in range(n)]))
                    for _ in range(64)
                ]

                def run():
                    for a, b in pairs:
                        native(a, b)

                per_pair = timed(run) / len(pairs)
                a, b = pairs[0]
                ref_time = timed(lambda: ref(a, b), 0.2)
                print(
                    f"{name:<20} {kind:<11} {n:>6} {1 / per_pair:>12.0f} "
                    f"{n * n / per_pair / 1e6:>9.0f} {ref_time / per_pair:>12.0f}x"
                )


if __name__ == "__main__":
    main()
