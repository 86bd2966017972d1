"""Pairs per second of the Hamming and unrestricted Damerau-Levenshtein
functions, against the plain dynamic programs of tests/reference.py on the
same inputs.  Prints one table."""

import pathlib
import random
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
import quorvan  # noqa: E402
from reference import hamming, true_damerau  # noqa: E402


def rate(fn, pairs, repeat=1):
    start = time.perf_counter()
    for _ in range(repeat):
        fn()
    return pairs * repeat / (time.perf_counter() - start)


def main():
    rng = random.Random(0)
    rows = []
    for n in (16, 64, 1024):
        q = bytes(rng.randrange(4) for _ in range(n))
        ts = [bytes(rng.randrange(4) for _ in range(n)) for _ in range(2000)]
        fast = rate(lambda: quorvan.hamming_scores(q, ts), len(ts), 20)
        ref = rate(lambda: [hamming(q, t) for t in ts[:200]], 200)
        rows.append(("hamming_scores bytes", f"{n} x {len(ts)}", fast, fast / ref))
        qs = "".join(chr(0x100 + x) for x in q)
        tss = ["".join(chr(0x100 + x) for x in t) for t in ts[:500]]
        fast = rate(lambda: quorvan.hamming_scores(qs, tss), len(tss), 5)
        ref = rate(lambda: [hamming(qs, t) for t in tss[:100]], 100)
        rows.append(("hamming_scores 2-byte str", f"{n} x {len(tss)}", fast, fast / ref))
    for n in (16, 64, 256):
        q = bytes(rng.randrange(8) for _ in range(n))
        ts = [bytes(rng.randrange(8) for _ in range(n)) for _ in range(50)]
        fast = rate(lambda: quorvan.true_damerau_levenshtein_scores(q, ts), len(ts), 3)
        ref = rate(lambda: [true_damerau(q, t) for t in ts[:3]], 3)
        rows.append(("true_damerau_levenshtein_scores bytes", f"{n} x {len(ts)}", fast, fast / ref))
    print(f"{'operation':40} {'sizes':>12} {'pairs/s':>14} {'x reference':>12}")
    for op, size, r, ratio in rows:
        print(f"{op:40} {size:>12} {r:14,.0f} {ratio:12.1f}")


if __name__ == "__main__":
    main()
