"""A short tour of what quorvan computes."""

import quorvan

print(f"backend: {quorvan.backend_name}")
pairs = [("saturday", "sunday"), ("kitten", "sitting"), (b"GATTACA", b"GCATGCU")]
for a, b in pairs:
    d = quorvan.levenshtein_score(a, b)
    s = quorvan.levenshtein_normalized_score(a, b)
    print(f"levenshtein({a!r}, {b!r}) = {d}   normalized = {s:.4f}")

print("capped at 1:", quorvan.levenshtein_score("saturday", "sunday", score_cutoff=1))
targets = ["sunday", "monday", "saturday", "tuesday"]
print("one-to-many:", dict(zip(targets, quorvan.levenshtein_scores("saturday", targets).tolist())))
