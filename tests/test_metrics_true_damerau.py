import itertools
import random

import numpy as np
import pytest

from kinds import StrSub, as_reference_pair, input_kinds
from reference import normalized_by_longer, true_damerau, true_damerau_brute


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ("", "", 0),
        ("", "abc", 3),
        (b"abcd", b"", 4),
        ("ca", "abc", 2),
        ("ab", "bca", 2),
        ("abc", "cab", 2),
        ("ab", "ba", 1),
        ("a cat", "an act", 2),
        ("abcd", "acbd", 1),
        ("abcdef", "badcfe", 3),
        ([1, 2], [2, 1], 1),
        (b"ca", "abc", 2),  # bytes against a 1-byte str on the byte road
        ("\u0109a", "a\u0100\u0109", 2),
        ("\U0001F600a", "a\U0001F600", 1),
        (StrSub("ca"), "abc", 2),
        ([1, 1.0, True], [True, 2], 2),
    ],
)
def test_true_damerau_examples(tier, a, b, expected):
    assert tier.true_damerau_levenshtein_score(a, b) == expected
    assert tier.true_damerau_levenshtein_score(query=a, target=b) == expected
    assert tier.true_damerau_levenshtein_normalized_score(a, b) == normalized_by_longer(
        expected, len(a), len(b)
    )


def test_true_damerau_normalized_examples(tier):
    assert tier.true_damerau_levenshtein_normalized_score("", "") == 1.0
    assert tier.true_damerau_levenshtein_normalized_score("", "ab") == 0.0
    assert tier.true_damerau_levenshtein_normalized_score("ca", "abc") == 1 - 2 / 3


def test_reference_agrees_with_brute_force():
    # The table reference against a search over single edits on every short
    # string pair of a small alphabet.
    words = ["".join(p) for n in range(4) for p in itertools.product("abc", repeat=n)]
    rng = random.Random(1)
    for a in words:
        for b in rng.sample(words, 6):
            assert true_damerau(a, b) == true_damerau_brute(a, b), (a, b)


@pytest.mark.parametrize(
    "a, b, error, message",
    [
        (b"ab", "a\u0100", TypeError, "bytes and str inputs cannot be aligned directly against each other"),
        ([["x"]], ["a"], TypeError, "unhashable type"),
        (5, "a", TypeError, "query must be bytes, str, or a sequence of immutable hashable objects"),
    ],
)
def test_true_damerau_refused_inputs(tier, a, b, error, message):
    with pytest.raises(error, match=message):
        tier.true_damerau_levenshtein_score(a, b)
    with pytest.raises(error, match=message):
        tier.true_damerau_levenshtein_scores(a, [b])


def _agree(tier, query, targets):
    expected = [true_damerau(*as_reference_pair(query, t)) for t in targets]
    norm = [normalized_by_longer(d, len(query), len(t)) for d, t in zip(expected, targets)]
    assert [tier.true_damerau_levenshtein_score(query, t) for t in targets] == expected
    assert [tier.true_damerau_levenshtein_normalized_score(query, t) for t in targets] == norm
    assert tier.true_damerau_levenshtein_scores(query, targets).tolist() == expected
    assert tier.true_damerau_levenshtein_normalized_scores(query, targets).tolist() == norm
    listed = tier.true_damerau_levenshtein_top_k(query, targets, len(targets) + 3)
    assert listed == list(zip(targets, expected, range(len(targets))))
    listed = tier.true_damerau_levenshtein_normalized_top_k(query, targets, len(targets))
    assert listed == list(zip(targets, norm, range(len(targets))))


def test_true_damerau_random_bytes_against_reference(tier):
    rng = random.Random(8)
    for la, lb in [(0, 0), (1, 0), (1, 1), (2, 3), (63, 64), (64, 65), (65, 63), (128, 120),
                   (256, 250)]:
        alphabet = rng.choice([b"ab", b"abcd", bytes(range(256))])
        query = bytes(rng.choice(alphabet) for _ in range(la))
        targets = [bytes(rng.choice(alphabet) for _ in range(lb)) for _ in range(3)]
        _agree(tier, query, targets + [query, query.decode("latin-1")])


def test_true_damerau_near_transpositions(tier):
    # Swaps and edits between swapped symbols, where the restricted distance
    # would differ.
    rng = random.Random(9)
    for n in (5, 40, 200):
        a = [rng.choice("abcde") for _ in range(n)]
        b = list(a)
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(n - 1)
            b[i], b[i + 1] = b[i + 1], b[i]
            if rng.random() < 0.5:
                b.insert(i + 1, rng.choice("xyz"))
        a, b = "".join(a), "".join(b)
        assert tier.true_damerau_levenshtein_score(a, b) == true_damerau(a, b)
        assert tier.true_damerau_levenshtein_score(b, a) == true_damerau(b, a)


def test_true_damerau_random_every_kind(tier):
    rng = random.Random(10)
    for la, lb in [(0, 3), (1, 1), (6, 5), (63, 65), (70, 64)]:
        query = input_kinds(rng, la, alphabet=5)
        targets = [input_kinds(rng, lb, alphabet=5) for _ in range(2)]
        for kind, q in query.items():
            _agree(tier, q, [t[kind] for t in targets])


def test_true_damerau_targets_forms(tier):
    assert tier.true_damerau_levenshtein_scores("ab", []).dtype == np.int64
    assert tier.true_damerau_levenshtein_normalized_scores("ab", []).dtype == np.float64
    assert tier.true_damerau_levenshtein_scores("ab", ()).shape == (0,)
    gen = (t for t in ["ba", b"ab", [1]])
    assert tier.true_damerau_levenshtein_scores("ab", gen).tolist() == [1, 0, 2]
    for fn in (tier.true_damerau_levenshtein_scores, tier.true_damerau_levenshtein_top_k):
        with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
            fn("ab", 5)


def test_true_damerau_huge_table_is_refused(tier):
    # 3e5 x 3e5 cells of 8 bytes is far beyond any machine: MemoryError, not
    # an attempt that the system kills.
    big = b"a" * 300_000
    with pytest.raises(MemoryError):
        tier.true_damerau_levenshtein_score(big, big[:-1] + b"b")
