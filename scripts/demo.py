"""A short tour of what quorvan computes."""

import quorvan


def best_first(hits, smallest=False):
    """A `*_top_k` or `extract` list, (target, score, index) tuples, sorted
    for reading: best score first, then by index."""
    return sorted(hits, key=lambda hit: (hit[1] if smallest else -hit[1], hit[2]))


def best_pairs_first(hits):
    """A `cdist_top_k` list, (score, query, target) tuples, best first."""
    return sorted(hits, key=lambda hit: -hit[0])


print(f"backend: {quorvan.backend_name}\n")
print("The top-k lists below are sorted best first for reading; the functions")
print("themselves return them in heap order (the worst kept entry first).\n")

print("String metrics for one pair:")
for a, b in [("saturday", "sunday"), ("kitten", "sitting"), ("MARTHA", "MARHTA")]:
    print(
        f"  {a!r:>10} ~ {b!r:<10} levenshtein={quorvan.levenshtein_score(a, b)}"
        f"  damerau={quorvan.damerau_levenshtein_score(a, b)}"
        f"  indel={quorvan.indel_score(a, b)}"
        f"  jaro_winkler={quorvan.jaro_winkler_similarity(a, b):.4f}"
    )
print("  levenshtein capped at 1:", quorvan.levenshtein_score("saturday", "sunday", score_cutoff=1))

print("\nOne query against many targets:")
names = ["sunday", "monday", "saturday", "tuesday", "thursday", "satyrday"]
print("  distances:", dict(zip(names, quorvan.levenshtein_scores("saturday", names).tolist())))
print("  best 3:   ", best_first(quorvan.levenshtein_normalized_top_k("saturday", names, 3)))
print("  jaro top 2:", best_first(quorvan.jaro_winkler_top_k("saturday", names, k=2)))

print("\nLocal alignment scores (Smith-Waterman):")
query, target = b"ACGTTGCA", b"TTACGTAGCATT"
print(f"  {query!r} in {target!r}:", quorvan.smith_waterman_score(query, target))
print(
    "  affine gaps (open -5, extend -1):",
    quorvan.smith_waterman_score(query, target, gap_open_score=-5, gap_extend_score=-1),
)

print("\nAll pairs of two collections, on worker threads:")
words = [b"saturday", b"sunday", b"monday", b"satyrday", b"tuesday"]
print("  extract (levenshtein, 2 best):",
      best_first(quorvan.extract(b"saturday", words, scorer=0, k=2), smallest=True))
print("  cdist (levenshtein):")
for w, row in zip(words, quorvan.cdist(words, words, scorer=quorvan.Scorer.LEVENSHTEIN,
                                        cpu_count=2).tolist()):
    print(f"    {w.decode():>9} {row}")
# One unordered pair, reported in both orders, can take two of the k places.
print("  best 3 pairs (normalized):",
      best_pairs_first(quorvan.cdist_top_k(words, words, scorer=1, k=3)))
print("  pairs at Jaro >= 0.85:", [(round(s, 3), a, b) for s, a, b in
                                  quorvan.cdist_above_threshold(words, words, scorer=6,
                                                                threshold=0.85)])
