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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
import reference  # noqa: E402
from timing import per_pair  # noqa: E402

METRICS = [
    ("levenshtein", quorvan.levenshtein_score, reference.levenshtein),
    ("damerau_levenshtein", quorvan.damerau_levenshtein_score, reference.osa),
    ("indel", quorvan.indel_score, reference.indel),
]

KINDS = {
    "bytes": lambda symbols: bytes(b"ACGT"[x] for x in symbols),
    "2-byte str": lambda symbols: "".join("\u0100\u0101\u0102\u0103"[x] for x in symbols),
}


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
                native_time = per_pair(native, pairs)
                ref_time = per_pair(ref, pairs[:1], 0.2)
                print(
                    f"{name:<20} {kind:<11} {n:>6} {1 / native_time:>12.0f} "
                    f"{n * n / native_time / 1e6:>9.0f} {ref_time / native_time:>12.0f}x"
                )


if __name__ == "__main__":
    main()
