import random

import pytest


def _hamming_targets(query, distances):
    """Targets at the given Hamming distances from `query` (distinct objects)."""
    return [("z" * d + query[d:]) for d in distances]


@pytest.mark.parametrize(
    "distances, k, indices",
    [
        ([1, 0, 1, 1], 2, [0, 1]),  # the later equal distances never replace the worst
        ([3, 1, 2, 0, 2, 5], 3, [2, 1, 3]),
        ([3, 1, 2, 0, 2, 5], 4, [2, 4, 3, 1]),
        ([4, 2, 5, 2, 2], 1, [1]),  # one slot: the first strictly best
        ([2, 1, 0], 3, [0, 1, 2]),  # k = n: index order, nothing compared
        ([2, 1, 0], 9, [0, 1, 2]),
    ],
)
def test_distance_heap_order(tier, distances, k, indices):
    query = "aaaaa"
    targets = _hamming_targets(query, distances)
    got = tier.hamming_top_k(query, targets, k)
    assert [i for _, _, i in got] == indices
    assert [d for _, d, _ in got] == [distances[i] for i in indices]
    assert all(t is targets[i] for t, _, i in got)
    assert tier.true_damerau_levenshtein_top_k(query, targets, k) == got


def test_similarity_heap_order(tier):
    query = "a" * 10
    targets = _hamming_targets(query, [5, 1, 8, 3, 1])
    assert tier.hamming_normalized_scores(query, targets).tolist() == [0.5, 0.9, 1 - 0.8, 0.7, 0.9]
    got = tier.hamming_normalized_top_k(query, targets, 3)
    assert [(s, i) for _, s, i in got] == [(0.7, 3), (0.9, 1), (0.9, 4)]
    assert all(isinstance(s, float) and type(i) is int for _, s, i in got)


def test_top_k_returns_the_objects_themselves(tier):
    targets = ["ab", "ax", "xy"]
    got = tier.hamming_top_k("ab", targets, 5)
    assert got == [("ab", 0, 0), ("ax", 1, 1), ("xy", 2, 2)]
    assert all(t is s for (t, _, _), s in zip(got, targets))
    assert all(type(d) is int for _, d, _ in got)
    assert tier.hamming_top_k("ab", targets) == got  # k defaults to 5
    assert tier.hamming_top_k(query="ab", targets=targets, k=1) == [("ab", 0, 0)]


TOP_K = [
    "hamming_top_k",
    "hamming_normalized_top_k",
    "true_damerau_levenshtein_top_k",
    "true_damerau_levenshtein_normalized_top_k",
    "indel_top_k",
    "indel_normalized_top_k",
]


@pytest.mark.parametrize("name", TOP_K)
def test_top_k_edge_forms(tier, name):
    fn = getattr(tier, name)
    assert fn("ab", ["ab", "ax"], 0) == []
    assert fn("ab", [], 3) == []
    # A generator is read once and its own items are reported.
    items = [b"ab", "ax", [97, 98]]
    got = fn("ab", (t for t in items), 5)
    assert [t for t, _, _ in got] == items and all(t is s for (t, _, _), s in zip(got, items))
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        fn("ab", 5, 1)
    for bad_k in (-1, 2**64, 1.5, None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            fn("ab", ["ab"], bad_k)
    assert fn("ab", ["ab"], 2**64 - 1) == [("ab", fn("ab", ["ab"], 1)[0][1], 0)]


@pytest.mark.parametrize("name", TOP_K)
def test_top_k_errors_propagate(tier, name):
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
        getattr(tier, name)(b"ab", ["ab", "a\u0100"], 1)


@pytest.mark.parametrize("largest", [False, True])
def test_top_k_keeps_the_best(tier, largest):
    rng = random.Random(12)
    name = "hamming_normalized_top_k" if largest else "hamming_top_k"
    scores_fn = tier.hamming_normalized_scores if largest else tier.hamming_scores
    for _ in range(200):
        n = rng.randint(1, 30)
        targets = ["".join(rng.choice("ab") for _ in range(4)) for _ in range(n)]
        k = rng.randint(1, n + 2)
        got = getattr(tier, name)("abab", targets, k)
        scores = scores_fn("abab", targets).tolist()
        assert sorted(s for _, s, _ in got) == sorted(sorted(scores, reverse=largest)[:k])
        assert all(scores[i] == s and targets[i] is t for t, s, i in got)
        if k >= n:
            assert [i for _, _, i in got] == list(range(n))
        else:
            worst = got[0][1]  # the first entry is a worst kept one
            assert all((s >= worst) if largest else (s <= worst) for _, s, _ in got)


@pytest.mark.parametrize("name", TOP_K)
def test_top_k_keeps_no_extra_references(tier, name):
    import sys

    targets = ["ab", "ax", "xy", "ya"]
    before = [sys.getrefcount(t) for t in targets]
    fn = getattr(tier, name)
    for k in (0, 2, 4, 9):
        for _ in range(50):
            fn("ab", targets, k)
    try:
        fn("ab", targets + ["abc"], 2)
    except ValueError:
        pass
    assert [sys.getrefcount(t) for t in targets] == before


def test_indel_top_k_matches_its_scores(tier):
    rng = random.Random(3)
    targets = ["".join(rng.choice("abc") for _ in range(rng.randint(0, 9))) for _ in range(25)]
    for k in (1, 3, 7, 25, 30):
        got = tier.indel_top_k("abcab", targets, k)
        scores = tier.indel_scores("abcab", targets).tolist()
        assert sorted(d for _, d, _ in got) == sorted(scores)[:k]
        assert all(scores[i] == d and targets[i] is t for t, d, i in got)
        sims = tier.indel_normalized_scores("abcab", targets).tolist()
        got = tier.indel_normalized_top_k("abcab", targets, k)
        assert sorted((s for _, s, _ in got), reverse=True) == sorted(sims, reverse=True)[:k]
        assert all(sims[i] == s for _, s, i in got)
