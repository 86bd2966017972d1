"""Edit-distance throughput for one pair at a time.

Prints one table: metric, input kind, length, pairs/s, cells/s and the
speed-up over the pure Python dynamic program of tests/reference.py on the
same inputs (timed on the first pair; for the long pair it is timed on
1000 x 1000 and scaled by cells).  Bytes take the byte kernels; 2-byte str
inputs are encoded to 16-bit tokens first and take the token kernels.  Then
Levenshtein on one pair of 10,000 x ~9,900 symbols, similar (10% edits) and
random, with and without score_cutoff=1000, and the true Damerau-Levenshtein
distance at 8 and 64 symbols.
Run: .venv/bin/python bench/metrics.py [length ...]
"""

import importlib
import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
import reference  # noqa: E402
from timing import per_pair, timed  # noqa: E402

METRICS = [
    ("levenshtein", quorvan.levenshtein_score, reference.levenshtein),
    ("damerau_levenshtein", quorvan.damerau_levenshtein_score, reference.osa),
    ("indel", quorvan.indel_score, reference.indel),
]

LONG = 10_000

KINDS = {
    "bytes": lambda symbols: bytes(b"ACGT"[x] for x in symbols),
    "2-byte str": lambda symbols: "".join("\u0100\u0101\u0102\u0103"[x] for x in symbols),
}


def main():
    lengths = [int(a) for a in sys.argv[1:]] or [8, 64, 65, 200, 256, 1000]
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

    long_pairs(rng)
    true_damerau(rng)


def edited(rng, seq, fraction):
    """seq with round(fraction * len) random substitutions, insertions and
    deletions (deletions slightly more often, so the result is a little
    shorter)."""
    out = list(seq)
    for _ in range(round(fraction * len(seq))):
        p = rng.randrange(len(out))
        r = rng.random()
        if r < 0.4:
            out[p] = rng.choice(b"ACGT")
        elif r < 0.75:
            del out[p]
        else:
            out.insert(p, rng.choice(b"ACGT"))
    return bytes(out)


def long_pairs(rng):
    """One long pair; the Python DP is timed on 1000 x 1000 and scaled by
    cells.  The last column compares with the block form over every block
    (no band) on the same pair, through a test hook."""
    small_a = bytes(rng.choice(b"ACGT") for _ in range(1000))
    small_b = bytes(rng.choice(b"ACGT") for _ in range(1000))
    ref_cell = timed(lambda: reference.levenshtein(small_a, small_b), 0.2) / 1e6
    query = bytes(rng.choice(b"ACGT") for _ in range(LONG))
    similar = edited(rng, query, 0.1)
    unrelated = bytes(rng.choice(b"ACGT") for _ in range(len(similar)))
    print()
    native = importlib.import_module(f"quorvan.{quorvan.backend_name}")
    full_blocks = getattr(native, "_test_levenshtein_full_blocks", None)
    print(f"{'levenshtein_score pair':<28} {'lengths':>12} {'cutoff':>6} {'distance':>8} "
          f"{'ms/call':>9} {'vs python DP':>13} {'vs all blocks':>14}")
    for label, target in (("similar", similar), ("random", unrelated)):
        full = None
        if full_blocks is not None:
            assert full_blocks(query, target) == quorvan.levenshtein_score(query, target)
            full = timed(lambda: full_blocks(query, target), 0.5)
        for cutoff in (None, 1000):
            d = quorvan.levenshtein_score(query, target, cutoff)
            t = timed(lambda: quorvan.levenshtein_score(query, target, cutoff), 0.5)
            cells = len(query) * len(target)
            versus = f"{full / t:>13.1f}x" if full else f"{'(no hook)':>14}"
            print(f"{label:<28} {len(query):>5}x{len(target):<6} {str(cutoff):>6} {d:>8} "
                  f"{t * 1e3:>9.3f} {ref_cell * cells / t:>12.0f}x {versus}")


def true_damerau(rng):
    print()
    print(f"{'true_damerau_levenshtein':<28} {'length':>6} {'pairs/s':>12} {'vs python DP':>13}")
    for n in (8, 64):
        pairs = [
            (bytes(rng.choice(b"ACGT") for _ in range(n)), bytes(rng.choice(b"ACGT") for _ in range(n)))
            for _ in range(64)
        ]
        native_time = per_pair(quorvan.true_damerau_levenshtein_score, pairs)
        ref_time = per_pair(reference.true_damerau, pairs[:1], 0.2)
        print(f"{'score':<28} {n:>6} {1 / native_time:>12.0f} {ref_time / native_time:>12.0f}x")


if __name__ == "__main__":
    main()
