"""Edit-distance throughput for one pair at a time.

Prints one table: metric, input kind, length, pairs/s, cells/s and the
speed-up over the pure Python dynamic program of tests/reference.py on the
same inputs (timed on the first pair; for the long pair it is timed on
1000 x 1000 and scaled by cells).  Bytes take the byte kernels; 2-byte str
inputs are encoded to 16-bit tokens first and take the token kernels.  Then
Levenshtein on one pair of 10,000 x ~9,900 symbols, similar (10% edits) and
random, with and without score_cutoff=1000, and the true Damerau-Levenshtein
distance at 8 and 64 symbols.

With --baseline DIR it prints instead the same rows for this build against
the installed build in DIR (a DIR without another one stops the bench): each side measured in
its own subprocess (PYTHONPATH=DIR for the baseline), the sides alternating
for --rounds N rounds (default 3), each row the fastest seen per side: time
per call of both and the speed ratio baseline / new (above 1: this build is
faster).  The Python DP and the all-blocks hook are left out there.
Run: .venv/bin/python bench/metrics.py [length ...] [--baseline DIR] [--rounds N]
         [--dry-run]
"""

import argparse
import importlib
import json
import pathlib
import random
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
import reference  # noqa: E402
from timing import begin, command_line, per_pair, positive, side_env, timed  # noqa: E402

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


def arguments():
    parser = command_line(__doc__, baseline=True, rounds=3)
    parser.add_argument("lengths", type=positive, nargs="*",
                        default=[8, 64, 65, 200, 256, 1000], metavar="length",
                        help="the pair lengths of the first table")
    parser.add_argument("--measure", action="store_true", help=argparse.SUPPRESS)
    return parser.parse_args()


def pair_rows(rng, lengths):
    """(metric name, native, reference, kind, length, 64 random pairs) per
    row of the first table."""
    for name, native, ref in METRICS:
        for kind, make in KINDS.items():
            for n in lengths:
                pairs = [
                    (make([rng.randrange(4) for _ in range(n)]), make([rng.randrange(4) for _ in range(n)]))
                    for _ in range(64)
                ]
                yield name, native, ref, kind, n, pairs


def main():
    args = arguments()
    if args.measure:
        print(json.dumps(measure(args.lengths)))
        return
    baseline = begin(args)
    if baseline:
        compare(args.lengths, baseline, args.rounds)
        return
    rng = random.Random(1)
    print(f"backend: {quorvan.backend_name}")
    print(f"{'metric':<20} {'kind':<11} {'length':>6} {'pairs/s':>12} {'Mcells/s':>9} {'vs python DP':>13}")
    for name, native, ref, kind, n, pairs in pair_rows(rng, args.lengths):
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


def long_inputs(rng):
    """The 1000 x 1000 pair of the Python DP, the long query and its two
    targets by label."""
    small_a = bytes(rng.choice(b"ACGT") for _ in range(1000))
    small_b = bytes(rng.choice(b"ACGT") for _ in range(1000))
    query = bytes(rng.choice(b"ACGT") for _ in range(LONG))
    similar = edited(rng, query, 0.1)
    unrelated = bytes(rng.choice(b"ACGT") for _ in range(len(similar)))
    return (small_a, small_b), query, (("similar", similar), ("random", unrelated))


def long_pairs(rng):
    """One long pair; the Python DP is timed on 1000 x 1000 and scaled by
    cells.  The last column compares with the block form over every block
    (no band) on the same pair, through a test hook."""
    (small_a, small_b), query, targets = long_inputs(rng)
    ref_cell = timed(lambda: reference.levenshtein(small_a, small_b), 0.2) / 1e6
    print()
    native = importlib.import_module(f"quorvan.{quorvan.backend_name}")
    full_blocks = getattr(native, "_test_levenshtein_full_blocks", None)
    print(f"{'levenshtein_score pair':<28} {'lengths':>12} {'cutoff':>6} {'distance':>8} "
          f"{'ms/call':>9} {'vs python DP':>13} {'vs all blocks':>14}")
    for label, target in targets:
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


def true_damerau_inputs(rng):
    """(length, 64 random byte pairs) at 8 and 64 symbols."""
    for n in (8, 64):
        yield n, [
            (bytes(rng.choice(b"ACGT") for _ in range(n)), bytes(rng.choice(b"ACGT") for _ in range(n)))
            for _ in range(64)
        ]


def true_damerau(rng):
    print()
    print(f"{'true_damerau_levenshtein':<28} {'length':>6} {'pairs/s':>12} {'vs python DP':>13}")
    for n, pairs in true_damerau_inputs(rng):
        native_time = per_pair(quorvan.true_damerau_levenshtein_score, pairs)
        ref_time = per_pair(reference.true_damerau, pairs[:1], 0.2)
        print(f"{'score':<28} {n:>6} {1 / native_time:>12.0f} {ref_time / native_time:>12.0f}x")


# This build against a baseline build, each side in its own subprocess.


def measure(lengths):
    """Seconds per call of every row, keyed "operation|sizes", on the same
    inputs as the tables above (the native side only)."""
    rng = random.Random(1)
    out = {"backend": f"{quorvan.backend_name} from {pathlib.Path(quorvan.__file__).parent}"}
    for name, native, _, kind, n, pairs in pair_rows(rng, lengths):
        out[f"{name} {kind}|{n}"] = per_pair(native, pairs)
    _, query, targets = long_inputs(rng)
    for label, target in targets:
        for cutoff in (None, 1000):
            out[f"levenshtein_score {label} cutoff={cutoff}|{len(query)}x{len(target)}"] = timed(
                lambda: quorvan.levenshtein_score(query, target, cutoff), 0.5)
    for n, pairs in true_damerau_inputs(rng):
        out[f"true_damerau_levenshtein_score|{n}"] = per_pair(
            quorvan.true_damerau_levenshtein_score, pairs)
    return out


def measure_side(lengths, package_dir):
    """measure(lengths) in a subprocess, with PYTHONPATH=package_dir when
    given (and no PYTHONPATH otherwise)."""
    cmd = [sys.executable, __file__, "--measure", *map(str, lengths)]
    done = subprocess.run(cmd, env=side_env(package_dir), check=True, capture_output=True,
                          text=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def compare(lengths, baseline, rounds):
    """The sides alternate for `rounds` rounds; each row keeps each side's
    fastest time, so a shared machine's busy moments weigh on neither."""
    new = base = None
    for _ in range(max(1, rounds)):
        n, b = measure_side(lengths, None), measure_side(lengths, baseline)
        new = n if new is None else {k: min(v, n[k]) if k != "backend" else v for k, v in new.items()}
        base = b if base is None else {k: min(v, b[k]) if k != "backend" else v for k, v in base.items()}
    print(f"new: {new['backend']}")
    print(f"baseline: {base['backend']}")
    print(f"{'operation':<44} {'sizes':>12} {'new us':>11} {'base us':>11} {'base/new':>9}")
    for key, t in new.items():
        if key == "backend":
            continue
        operation, sizes = key.split("|")
        print(f"{operation:<44} {sizes:>12} {t * 1e6:>11.3f} {base[key] * 1e6:>11.3f} "
              f"{base[key] / t:>8.2f}x")


if __name__ == "__main__":
    main()
