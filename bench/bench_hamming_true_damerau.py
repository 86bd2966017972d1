"""Hamming and unrestricted Damerau-Levenshtein throughput.

Prints one table: operation, sizes, pairs per second and the ratio against the
plain dynamic programs of tests/reference.py on the same inputs in the same
run.  Run: .venv/bin/python bench/bench_hamming_true_damerau.py
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
from reference import hamming, true_damerau  # noqa: E402
from timing import begin, command_line, timed  # noqa: E402


def row(name, sizes, fn, pairs, ref, ref_pairs):
    per_pair = timed(fn) / pairs
    per_ref = timed(ref, 0.2) / ref_pairs
    print(f"{name:<40} {sizes:>12} {1 / per_pair:>14,.0f} {per_ref / per_pair:>10.0f}x python ref")


def main():
    begin(command_line(__doc__).parse_args())
    rng = random.Random(0)
    print(f"backend: {quorvan.backend_name}")
    print(f"{'operation':<40} {'sizes':>12} {'pairs/s':>14} {'ratio':>22}")
    for n in (16, 64, 1024):
        q = bytes(rng.randrange(4) for _ in range(n))
        ts = [bytes(rng.randrange(4) for _ in range(n)) for _ in range(2000)]
        row("hamming_scores bytes", f"{n} x {len(ts)}", lambda: quorvan.hamming_scores(q, ts),
            len(ts), lambda: [hamming(q, t) for t in ts[:50]], 50)
        qs = "".join(chr(0x100 + x) for x in q)
        tss = ["".join(chr(0x100 + x) for x in t) for t in ts[:500]]
        row("hamming_scores 2-byte str", f"{n} x {len(tss)}",
            lambda: quorvan.hamming_scores(qs, tss), len(tss),
            lambda: [hamming(qs, t) for t in tss[:50]], 50)
    for n in (16, 64, 256):
        q = bytes(rng.randrange(8) for _ in range(n))
        ts = [bytes(rng.randrange(8) for _ in range(n)) for _ in range(50)]
        row("true_damerau_levenshtein_scores bytes", f"{n} x {len(ts)}",
            lambda: quorvan.true_damerau_levenshtein_scores(q, ts), len(ts),
            lambda: true_damerau(q, ts[0]), 1)


if __name__ == "__main__":
    main()
