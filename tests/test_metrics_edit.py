"""Levenshtein, restricted Damerau-Levenshtein (OSA) and Indel for one pair
and, for Indel, one query against many targets: every input kind compared
with the plain dynamic programs of reference.py."""

import random

import numpy as np
import pytest

from kinds import as_kinds
from reference import indel, levenshtein, normalized_by_longer, normalized_indel, osa

# name -> (reference distance, normalizer of (d, la, lb))
METRICS = {
    "levenshtein": (levenshtein, normalized_by_longer),
    "damerau_levenshtein": (osa, normalized_by_longer),
    "indel": (indel, normalized_indel),
}


def score_fns(tier, name):
    return getattr(tier, f"{name}_score"), getattr(tier, f"{name}_normalized_score")


@pytest.mark.parametrize(
    "name, a, b, expected",
    [
        ("damerau_levenshtein", "ca", "abc", 3),  # the unrestricted distance would be 2
        ("damerau_levenshtein", "ab", "ba", 1),
        ("damerau_levenshtein", "abc", "acb", 1),
        ("damerau_levenshtein", "", "abc", 3),
        ("damerau_levenshtein", b"abc", b"", 3),
        ("damerau_levenshtein", b"abc", "abd", 1),  # bytes against a 1-byte str
        ("damerau_levenshtein", "abc", "ab\u0109", 1),  # two storage kinds meet at 16 bits
        ("damerau_levenshtein", [1, 2, 3], [1, 3], 1),
        ("damerau_levenshtein", ["a", "b"], ("b", "a"), 1),
        ("indel", "saturday", "sunday", 4),
        ("indel", "kitten", "kitten", 0),
        ("indel", "abc", "", 3),
        ("indel", "", "abc", 3),
        ("indel", "ab", "ba", 2),
        ("indel", "abc", "abd", 2),  # a substitution costs two
        ("indel", b"abc", "abd", 2),
        ("indel", "abc", "ab\u0109", 2),
        ("indel", [1, 1.0, True], [True], 2),  # one symbol three times
        ("indel", b"ab", [97, 98], 0),  # bytes against a list is read as objects
    ],
)
def test_distance_examples(tier, name, a, b, expected):
    score, _ = score_fns(tier, name)
    assert score(a, b) == expected
    assert score(query=a, target=b) == expected


def test_indel_normalized_example(tier):
    assert tier.indel_normalized_score("saturday", "sunday") == 1 - 4 / 14


@pytest.mark.parametrize("name", list(METRICS))
@pytest.mark.parametrize(
    "a, b",
    [(b"", b""), ("", ""), ((), []), ("", b""), (b"", "abc"), ("abc", ""), ([], [1, 2])],
    ids=["bytes", "str", "objects", "mixed", "left", "right", "objects-left"],
)
def test_normalized_empty_sides(tier, name, a, b):
    _, normalized = score_fns(tier, name)
    assert normalized(a, b) == (1.0 if len(a) + len(b) == 0 else 0.0)


@pytest.mark.parametrize("name", ["damerau_levenshtein", "indel"])
def test_refused_inputs(tier, name):
    score, normalized = score_fns(tier, name)
    for fn in (score, normalized):
        with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
            fn(b"ab", "a\u0100")
        with pytest.raises(TypeError, match="unhashable"):
            fn(["a", ["b"]], ["a"])
        with pytest.raises(TypeError, match="^query must be bytes, str, or a sequence"):
            fn(5, "a")
        with pytest.raises(TypeError):
            fn("a", "b", 1)  # no score_cutoff here


LENGTHS = [0, 1, 2, 63, 64, 65, 127, 128, 129, 300]
LENGTH_PAIRS = [(0, 5), (5, 0), (1, 1), (1, 300), (63, 63), (63, 64), (64, 64), (64, 300),
                (65, 1), (65, 64), (128, 128), (129, 65), (300, 65), (300, 290)]


def _edited(rng, base, symbols, edits):
    """`base` with a few random substitutions, insertions, deletions and
    adjacent transpositions, so transpositions matter to the distance."""
    out = list(base)
    for _ in range(edits):
        op = rng.choice("sidt")
        pos = rng.randrange(len(out) + 1)
        if op == "i":
            out.insert(pos, rng.randrange(symbols))
        elif out and pos < len(out):
            if op == "s":
                out[pos] = rng.randrange(symbols)
            elif op == "d":
                del out[pos]
            elif pos + 1 < len(out):
                out[pos], out[pos + 1] = out[pos + 1], out[pos]
    return out


def _pairs(seed):
    """(query symbols, target symbols) at the lengths around the one-word
    switch: independent random pairs and pairs a few edits apart."""
    rng = random.Random(seed)
    for la, lb in LENGTH_PAIRS + [tuple(rng.sample(LENGTHS, 2)) for _ in range(6)]:
        symbols = rng.choice((2, 4, 26))
        yield rng, [rng.randrange(symbols) for _ in range(la)], [rng.randrange(symbols) for _ in range(lb)]
    for n in (1, 2, 63, 64, 65, 128, 300):
        symbols = rng.choice((3, 26))
        base = [rng.randrange(symbols) for _ in range(n)]
        yield rng, base, _edited(rng, base, symbols, rng.randint(1, 5))


# Every kind against itself, and mixed pairs that write the same symbols
# (bytes against a 1-byte str takes the byte road).
CROSS_KINDS = [("bytes", "1-byte str"), ("str subclass", "1-byte str"),
               ("2-byte str", "2-byte str subclass"), ("list of ints", "mixed numbers")]


@pytest.mark.parametrize("name", list(METRICS))
def test_random_pairs_every_kind_against_reference(tier, name):
    reference, normalizer = METRICS[name]
    score, normalized = score_fns(tier, name)
    for rng, qa, qb in _pairs(seed=len(name)):
        d = reference(qa, qb)
        ka, kb = as_kinds(qa, rng), as_kinds(qb, rng)
        pairs = [(k, k) for k in ka] + CROSS_KINDS
        for kq, kt in pairs:
            a, b = ka[kq], kb[kt]
            assert score(a, b) == d, (name, kq, kt, len(qa), len(qb))
            assert normalized(a, b) == normalizer(d, len(qa), len(qb)), (name, kq, kt)


# Past one word: the multi-word bit-parallel forms, at the word boundaries
# and well past them; "similar" pairs are about 10% edits apart, so small
# distances (with transpositions) occur at every length.
LONG_PAIRS = [(127, 129, "random"), (128, 128, "similar"), (129, 127, "random"),
              (255, 257, "similar"), (256, 255, "random"), (257, 256, "similar"),
              (1000, 1000, "similar"), (1025, 1023, "random"), (5000, 65, "random"),
              (65, 5000, "similar")]
LONG_KINDS = ["bytes", "1-byte str", "2-byte str", "4-byte str", "list of ints", "tuple of objects"]


def _long_pairs(seed):
    rng = random.Random(seed)
    for la, lb, how in LONG_PAIRS:
        symbols = rng.choice((2, 4, 26))
        a = [rng.randrange(symbols) for _ in range(la)]
        if how == "similar":
            # la == lb or one side a slice of the other, then edits on top
            b = _edited(rng, a[:lb] if lb <= la else a + [rng.randrange(symbols) for _ in range(lb - la)],
                        symbols, max(1, min(la, lb) // 10))
        else:
            b = [rng.randrange(symbols) for _ in range(lb)]
        yield rng, a, b


@pytest.mark.parametrize("name", list(METRICS))
def test_long_pairs_every_kind_against_reference(tier, name):
    reference, normalizer = METRICS[name]
    score, normalized = score_fns(tier, name)
    for rng, qa, qb in _long_pairs(seed=7 + len(name)):
        d = reference(qa, qb)
        ka, kb = as_kinds(qa, rng), as_kinds(qb, rng)
        for kind in LONG_KINDS:
            assert score(ka[kind], kb[kind]) == d, (name, kind, len(qa), len(qb))
            assert score(kb[kind], ka[kind]) == d, (name, kind, len(qb), len(qa))
            assert normalized(ka[kind], kb[kind]) == normalizer(d, len(qa), len(qb))
        assert score(ka["bytes"], kb["1-byte str"]) == d
        if name == "levenshtein":
            # Cutoffs around the distance and the length difference: the
            # banded forms give min(distance, cutoff + 1) like the full one.
            gap = abs(len(qa) - len(qb))
            for cutoff in sorted({0, 1, 64, d - 1, d, d + 1, gap - 1, gap, gap + 1, len(qa)}):
                if cutoff < 0:
                    continue
                expected = d if d <= cutoff else cutoff + 1
                for kind in ("bytes", "2-byte str", "list of ints"):
                    assert score(ka[kind], kb[kind], cutoff) == expected, (kind, len(qa), len(qb), cutoff)
                    assert score(kb[kind], ka[kind], cutoff) == expected, (kind, len(qb), len(qa), cutoff)
                assert normalized(ka["bytes"], kb["bytes"], cutoff) == normalizer(expected, len(qa), len(qb))


def _bytes_against_wide_str(a, b):
    wide = lambda x: isinstance(x, str) and any(ord(c) > 0xFF for c in x)  # noqa: E731
    return (isinstance(a, bytes) and wide(b)) or (isinstance(b, bytes) and wide(a))


def test_indel_scores_match_single_pair(tier):
    rng = random.Random(3)
    query = bytes(rng.choice(b"abc") for _ in range(70))
    targets = [bytes(rng.choice(b"abc") for _ in range(n)) for n in (0, 1, 64, 65, 300)]
    targets += ["abc", "ab\u0109", [97, 98], ()]
    for q in (query, query[:10], "", "\u0101bc"):
        # bytes never meet a str holding a character above U+00FF
        ts = [t for t in targets if not _bytes_against_wide_str(q, t)]
        got = tier.indel_scores(q, ts)
        assert got.dtype == np.int64 and got.shape == (len(ts),)
        assert got.tolist() == [tier.indel_score(q, t) for t in ts]
        norm = tier.indel_normalized_scores(q, ts)
        assert norm.dtype == np.float64 and norm.shape == (len(ts),)
        assert norm.tolist() == [tier.indel_normalized_score(q, t) for t in ts]


def test_indel_scores_targets_forms(tier):
    for fn, dtype in ((tier.indel_scores, np.int64), (tier.indel_normalized_scores, np.float64)):
        empty = fn(b"abc", [])
        assert empty.shape == (0,) and empty.dtype == dtype
        assert fn(b"abc", ()).shape == (0,)
        assert fn(b"abc", (t for t in [b"abc", b"ab"])).tolist() == ([0, 1] if dtype == np.int64 else [1.0, 0.8])
        with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
            fn(b"abc", 5)
        with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
            fn(b"abc", None)


def test_indel_scores_errors_abandon_the_call(tier):
    def failing():
        yield b"a"
        raise TypeError("from the iterator")

    # An error while iterating is the caller's own, not the targets message.
    with pytest.raises(TypeError, match="^from the iterator$"):
        tier.indel_scores(b"abc", failing())
    with pytest.raises(TypeError, match="bytes and str inputs"):
        tier.indel_scores(b"abc", [b"a", "\u0100"])
    with pytest.raises(TypeError, match="^target must be bytes, str, or a sequence"):
        tier.indel_normalized_scores(b"abc", [b"a", 5])


class _Clearing:
    """Equal hashes force equality calls; each call empties the lists it was
    given, including the caller's `targets` list, while the call runs."""

    lists = []

    def __init__(self, tag):
        self.tag = tag

    def __hash__(self):
        return 1

    def __eq__(self, other):
        for lst in _Clearing.lists:
            lst.clear()
        return False


def test_targets_cleared_by_eq_during_the_call(tier):
    a, b, c, d = (_Clearing(i) for i in range(4))
    for fn in (tier.indel_scores, tier.indel_normalized_scores):
        query = [a, b]
        inner = [c, d]
        targets = [inner, [a], [c, c, b]]
        _Clearing.lists = [targets, inner]
        got = fn(query, targets).tolist()
        # Only identity makes two of these objects one symbol.
        expected = [4, 1, 3]
        if fn is tier.indel_normalized_scores:
            expected = [1 - 4 / 4, 1 - 1 / 3, 1 - 3 / 5]
        assert got == expected
        assert targets == []
    _Clearing.lists = []
