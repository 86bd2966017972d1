"""One query against many targets: the one-to-many string metrics, top-k
and extract, this build alone or against another one.

With "--baseline DIR" the build in DIR runs too: each side in a process of
its own (the other build first on the module path), the sides taking turns
for a number of rounds; each cell keeps its best time.  A DIR without
another installed build stops the bench.  Targets are 200,000 random
words of 4 to 12 letters as `str` (and `bytes` where named), the query a
word of 8 letters; the last row gives the same targets through a
generator.

Run: .venv/bin/python bench/one_to_many.py [--baseline DIR] [--rounds N] [--dry-run]
"""

import json
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import begin, command_line, side_env  # noqa: E402

MEASURE = r"""
import json, random, time
import quorvan as q
rng = random.Random(5)
words = ["".join(rng.choice("abcdefghij") for _ in range(rng.randint(4, 12)))
         for _ in range(200000)]
as_bytes = [w.encode() for w in words]
query = "abcdefgh"
calls = {
    "levenshtein_scores": lambda: q.levenshtein_scores(query, words),
    "levenshtein_normalized_scores, bytes":
        lambda: q.levenshtein_normalized_scores(query.encode(), as_bytes),
    "indel_scores": lambda: q.indel_scores(query, words),
    "jaro_winkler_similarities": lambda: q.jaro_winkler_similarities(query, words),
    "levenshtein_top_k, k=5": lambda: q.levenshtein_top_k(query, words, k=5),
    "extract, k=5": lambda: q.extract(query, words, scorer=1, k=5),
    "levenshtein_scores, generator": lambda: q.levenshtein_scores(query, (w for w in words)),
}
best = {}
for name, call in calls.items():
    call()
    times = []
    for _ in range(7):
        t = time.perf_counter()
        call()
        times.append(time.perf_counter() - t)
    best[name] = min(times)
print(json.dumps(best))
"""


def side(path):
    out = subprocess.run([sys.executable, "-c", MEASURE], env=side_env(path),
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def main():
    args = command_line(__doc__, baseline=True, rounds=3).parse_args()
    baseline = begin(args)
    new, base = {}, {}
    for _ in range(args.rounds):
        for kept, path in ((base, baseline), (new, None))[0 if baseline else 1:]:
            for name, t in side(path).items():
                kept[name] = min(t, kept.get(name, t))
    if not baseline:
        print(f"one query, 200,000 targets: ms, best of {args.rounds} rounds of 7")
        print(f"{'call':<40} {'ms':>8}")
        for name in new:
            print(f"{name:<40} {new[name] * 1e3:>8.2f}")
        return
    print(f"one query, 200,000 targets: ms, best of {args.rounds} rounds of 7 "
          f"(ratio = baseline / new; above 1 this build is faster)")
    print(f"{'call':<40} {'new ms':>8} {'base ms':>8} {'ratio':>6}")
    for name in new:
        print(f"{name:<40} {new[name] * 1e3:>8.2f} {base[name] * 1e3:>8.2f} "
              f"{base[name] / new[name]:>5.2f}x")


if __name__ == "__main__":
    main()
