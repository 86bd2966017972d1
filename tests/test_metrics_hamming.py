import random

import numpy as np
import pytest

from kinds import StrSub, as_reference_pair, input_kinds
from reference import hamming

PAIR_MESSAGE = r"^Hamming requires equal-length inputs \(query has length {}, target has length {}\)$"
INDEX_MESSAGE = (
    r"^Hamming requires equal-length inputs \(target index {} has length {}, query has length {}\)$"
)


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ("abc", "abd", 1),
        (b"", b"", 0),
        ("", b"", 0),
        (b"abc", "abd", 1),  # bytes against a 1-byte str, unit for unit
        ("\u00e9t\u00e9", b"\xe9t\xe9", 0),
        ("ab\u0109", "abc", 1),  # storage kinds differ, symbols are counted
        ("a\U0001F600", "\u0100\U0001F600", 1),
        ([1, 2, 3], (1, 2, 4), 1),
        ([1, 1.0, True], [True, 1, 2], 1),
        (StrSub("xyz"), "xyw", 1),
    ],
)
def test_hamming_score_examples(tier, a, b, expected):
    assert tier.hamming_score(a, b) == expected
    assert tier.hamming_score(query=a, target=b) == expected
    n = len(a)
    assert tier.hamming_normalized_score(a, b) == (1.0 if n == 0 else 1 - expected / n)


def test_hamming_normalized_examples(tier):
    assert tier.hamming_normalized_score("", "") == 1.0
    assert tier.hamming_normalized_score("abc", "xyz") == 0.0
    assert tier.hamming_normalized_score("abc", "abd") == 1 - 1 / 3


@pytest.mark.parametrize(
    "a, b, la, lb",
    [
        ("abc", "ab", 3, 2),
        (b"", b"x", 0, 1),
        ("a\u0100b", "ab", 3, 2),  # token counts, never bytes of wide tokens
        ("\U0001F600", "", 1, 0),
        ([1, 2], [1, 2, 3], 2, 3),
    ],
)
def test_hamming_unequal_pair(tier, a, b, la, lb):
    for fn in (tier.hamming_score, tier.hamming_normalized_score):
        with pytest.raises(ValueError, match=PAIR_MESSAGE.format(la, lb)):
            fn(a, b)


@pytest.mark.parametrize(
    "query, targets, message",
    [
        (b"abc", [b"abd", b"ab"], INDEX_MESSAGE.format(1, 2, 3)),
        ("abc", ["ab", "ab\u0100"], INDEX_MESSAGE.format(0, 2, 3)),
        # The 2-byte target ends the byte pass; the per-pair road reports it.
        ("abc", ["ab\u0100", "ab"], PAIR_MESSAGE.format(3, 2)),
        ([1, 2], [[1, 2], [1]], PAIR_MESSAGE.format(2, 1)),
        (b"", [b"", "x"], INDEX_MESSAGE.format(1, 1, 0)),
    ],
)
def test_hamming_scores_unequal(tier, query, targets, message):
    for fn in (tier.hamming_scores, tier.hamming_normalized_scores, tier.hamming_top_k,
               tier.hamming_normalized_top_k):
        with pytest.raises(ValueError, match=message):
            fn(query, targets)


def test_hamming_scores_forms(tier):
    got = tier.hamming_scores(b"", [b"", ""])
    assert got.dtype == np.int64 and got.tolist() == [0, 0]
    assert tier.hamming_normalized_scores(b"", [b"", ""]).tolist() == [1.0, 1.0]
    for fn, dtype in ((tier.hamming_scores, np.int64), (tier.hamming_normalized_scores, np.float64)):
        empty = fn("abc", [])
        assert empty.shape == (0,) and empty.dtype == dtype
        with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
            fn("abc", 5)
    # A generator is read once: a first item off the byte pass leaves every
    # item to the per-pair road.
    gen = (t for t in ["ab\u0100", b"abc", "xbc"])
    assert tier.hamming_scores("abc", gen).tolist() == [1, 0, 1]
    # Mixed target kinds meet the query through the per-pair road.
    targets = [b"abd", "\u0101bc", [97, 98, 99], "abc"]
    assert tier.hamming_scores("abc", targets).tolist() == [1, 1, 3, 0]
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
        tier.hamming_scores(b"abc", ["abc", "ab\u0100"])


LENGTHS = [0, 1, 2, 31, 32, 33, 63, 64, 65, 96, 127, 128, 129, 255, 256, 257, 1023, 1024, 1025]


def _agree(tier, query, targets):
    """Every road gives the reference's distances and similarities."""
    expected = [hamming(*as_reference_pair(query, t)) for t in targets]
    n = len(query)
    norm = [1.0 if n == 0 else 1 - d / n for d in expected]
    assert [tier.hamming_score(query, t) for t in targets] == expected
    assert [tier.hamming_normalized_score(query, t) for t in targets] == norm
    assert tier.hamming_scores(query, targets).tolist() == expected
    assert tier.hamming_normalized_scores(query, targets).tolist() == norm
    everything = tier.hamming_top_k(query, targets, len(targets))
    assert [(t, d, i) for t, d, i in everything] == list(zip(targets, expected, range(len(targets))))
    best = tier.hamming_normalized_top_k(query, targets, 2)
    assert sorted(s for _, s, _ in best) == sorted(norm)[-2:]


def test_hamming_random_bytes_against_reference(tier):
    rng = random.Random(3)
    for n in LENGTHS:
        alphabet = rng.choice([2, 256])
        query = bytes(rng.randrange(alphabet) for _ in range(n))
        targets = [bytes(rng.randrange(alphabet) for _ in range(n)) for _ in range(4)]
        targets.append(query)
        targets.append(query.decode("latin-1"))  # 1-byte str stays on the byte pass
        _agree(tier, query, targets)


def test_hamming_random_every_kind(tier):
    rng = random.Random(4)
    for n in (0, 1, 7, 63, 64, 65, 129, 300):
        query = input_kinds(rng, n)
        targets = [input_kinds(rng, n) for _ in range(3)]
        for kind, q in query.items():
            _agree(tier, q, [t[kind] for t in targets])
