import functools
import random

import numpy as np
import pytest

from kinds import input_kinds
from reference import levenshtein, levenshtein_capped, normalized_by_longer


@pytest.mark.parametrize(
    "a, b, cutoff, expected",
    [
        ("saturday", "sunday", None, 3),
        ("saturday", "sunday", 3, 3),
        ("saturday", "sunday", 4, 3),
        ("saturday", "sunday", 2, 3),
        ("saturday", "sunday", 1, 2),
        ("saturday", "sunday", 0, 1),
        (b"", b"abc", 1, 3),  # an empty side ignores the cutoff
        (b"abcde", b"", 0, 5),
        (b"", b"", 0, 0),
        (b"abc", b"abc", 0, 0),
        (b"abc", "abd", None, 1),  # bytes against a 1-byte str, unit for unit
        (b"caf\xe9", "caf\u00e9", None, 0),
        ("saturday", "sunday", -1, 3),
        ("saturday", "sunday", -7, 3),  # every negative cutoff means none
    ],
)
def test_levenshtein_score_examples(tier, a, b, cutoff, expected):
    assert tier.levenshtein_score(a, b, cutoff) == expected
    assert tier.levenshtein_score(query=a, target=b, score_cutoff=cutoff) == expected


def test_levenshtein_normalized_score(tier):
    assert tier.levenshtein_normalized_score("saturday", "sunday") == 1 - 3 / 8
    assert tier.levenshtein_normalized_score("saturday", "sunday", score_cutoff=1) == 1 - 2 / 8
    assert tier.levenshtein_normalized_score(b"", b"") == 1.0
    assert tier.levenshtein_normalized_score("", "abc") == 0.0
    # A capped distance may exceed the longer length only with an empty side,
    # which gives 0.0 as well; a cap at the longer length clamps to 0.0.
    assert tier.levenshtein_normalized_score("ab", "cd", 2) == 0.0


@pytest.mark.parametrize(
    "cutoff, expected",
    [("2", 3), (True, 2), (np.int64(1), 2), (2**63 - 1, 3)],
)
def test_score_cutoff_conversions(tier, cutoff, expected):
    assert tier.levenshtein_score("saturday", "sunday", cutoff) == expected


@pytest.mark.parametrize("cutoff", [1.5, "x", 2**63, -(2**63) - 1, object()])
def test_score_cutoff_refused(tier, cutoff):
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        tier.levenshtein_score("saturday", "sunday", cutoff)


def _random_bytes(rng, n, alphabet):
    return bytes(rng.choice(alphabet) for _ in range(n))


LENGTHS = [0, 1, 2, 63, 64, 65, 127, 128, 129, 300, 1000]


def test_levenshtein_random_bytes_against_reference(tier):
    rng = random.Random(2024)
    for la in LENGTHS:
        for lb in rng.sample(LENGTHS, 4):
            alphabet = b"ab" if rng.random() < 0.5 else bytes(range(256))
            a = _random_bytes(rng, la, alphabet)
            b = _random_bytes(rng, lb, alphabet)
            d = levenshtein(a, b)
            assert tier.levenshtein_score(a, b) == d, (la, lb)
            for cutoff in (None, 0, d - 1, d, d + 1):
                expected = levenshtein_capped(a, b, cutoff)
                assert tier.levenshtein_score(a, b, cutoff) == expected, (la, lb, cutoff)
                assert tier.levenshtein_normalized_score(a, b, cutoff) == normalized_by_longer(
                    expected, la, lb
                )


def test_levenshtein_similar_long_pairs(tier):
    # Few edits on long inputs exercise the carries between blocks.
    rng = random.Random(7)
    for n in (65, 128, 129, 640, 2000):
        a = bytearray(_random_bytes(rng, n, b"ACGT"))
        b = bytearray(a)
        for _ in range(rng.randint(1, 6)):
            pos = rng.randrange(len(b))
            op = rng.choice("sid")
            if op == "s":
                b[pos] = ord(rng.choice("ACGT"))
            elif op == "i":
                b.insert(pos, ord("A"))
            else:
                del b[pos]
        a, b = bytes(a), bytes(b)
        d = levenshtein(a, b)
        assert tier.levenshtein_score(a, b) == d
        assert tier.levenshtein_score(b, a) == d
        assert tier.levenshtein_score(a, b, d - 1) == d


@functools.cache
def _unrelated_long_pair(case):
    rng = random.Random(37 + case)
    if case == 4:
        # No symbol in common: the distance is the longer length.
        a, b = _random_bytes(rng, 530, b"acgt"), _random_bytes(rng, 560, b"xyz")
    else:
        la, lb, alphabet = [(520, 600, b"ACGT"), (700, 690, b"abcdefghijklmnopqrstuvwxyz"),
                            (600, 600, bytes(range(256))), (640, 512, b"ab")][case]
        a, b = _random_bytes(rng, la, alphabet), _random_bytes(rng, lb, alphabet)
    return a, b, levenshtein(a, b)


@pytest.mark.parametrize("case", range(5))
def test_levenshtein_unrelated_long_pairs(tier, case):
    # Far apart: the length, symbol-count and diagonal bounds pick the road;
    # cutoffs around the distance and well below it.
    a, b, d = _unrelated_long_pair(case)
    assert tier.levenshtein_score(a, b) == d
    assert tier.levenshtein_score(b, a) == d
    for cutoff in (d - 2, d - 1, d, d + 1, d // 2, abs(len(a) - len(b)), max(len(a), len(b))):
        expected = d if d <= cutoff else cutoff + 1  # both sides non-empty
        assert tier.levenshtein_score(a, b, cutoff) == expected, cutoff
        assert tier.levenshtein_score(b, a, cutoff) == expected, cutoff


def test_levenshtein_scores_match_single_pair(tier):
    rng = random.Random(11)
    query = _random_bytes(rng, 70, b"abc")
    targets = [_random_bytes(rng, n, b"abc") for n in (0, 1, 7, 64, 65, 300)]
    targets.append("abc")  # a 1-byte str target
    for cutoff in (None, 0, 5, 40):
        got = tier.levenshtein_scores(query, targets, cutoff)
        assert got.dtype == np.int64 and got.shape == (len(targets),)
        assert got.tolist() == [tier.levenshtein_score(query, t, cutoff) for t in targets]
        norm = tier.levenshtein_normalized_scores(query, targets, cutoff)
        assert norm.dtype == np.float64
        assert norm.tolist() == [tier.levenshtein_normalized_score(query, t, cutoff) for t in targets]


def test_levenshtein_scores_targets_forms(tier):
    empty = tier.levenshtein_scores(b"abc", [])
    assert empty.shape == (0,) and empty.dtype == np.int64
    assert tier.levenshtein_normalized_scores(b"abc", ()).shape == (0,)
    gen = (t for t in [b"abc", b"ab"])
    assert tier.levenshtein_scores(b"abc", gen).tolist() == [0, 1]
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        tier.levenshtein_scores(b"abc", 5)


def test_result_array_owns_its_buffer(tier):
    arr = tier.levenshtein_scores(b"abc", [b"a", b"ab", b"abc", b"abcd"])
    view = arr[1:]
    del arr
    assert view.tolist() == [1, 0, 1]
    assert view.base is not None


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ("abc", "ab\u0109", 1),  # different storage kinds meet at 16-bit tokens
        ([1, 2, 3], [1, 3], 1),
        ("a\U0001F600b", "ab", 1),
        ([1, 1.0, True], [True], 2),  # 1, 1.0 and True are one symbol
        ((), [], 0),
        (b"ab", [97, 98], 0),  # bytes against a list is read as objects
    ],
)
def test_levenshtein_token_inputs(tier, a, b, expected):
    assert tier.levenshtein_score(a, b) == expected


def test_levenshtein_token_inputs_random(tier):
    rng = random.Random(5)
    for la, lb in [(0, 5), (1, 1), (63, 64), (64, 64), (65, 70), (128, 100), (300, 290)]:
        qa, qb = input_kinds(rng, la), input_kinds(rng, lb)
        for kind in qa:
            a, b = qa[kind], qb[kind]
            d = levenshtein(a, b)
            assert tier.levenshtein_score(a, b) == d, (kind, la, lb)
            assert tier.levenshtein_score(a, b, max(d - 1, 0)) == levenshtein_capped(a, b, max(d - 1, 0))
            assert tier.levenshtein_normalized_score(a, b) == normalized_by_longer(d, la, lb)


@pytest.mark.parametrize(
    "a, b, error, message",
    [
        (b"ab", "a\u0100", TypeError, "bytes and str inputs cannot be aligned directly against each other"),
        (["a", ["b"]], ["a"], TypeError, "unhashable type"),
        (5, "a", TypeError, "query must be bytes, str, or a sequence of immutable hashable objects"),
        ([1], 5, TypeError, "target must be bytes, str, or a sequence of immutable hashable objects"),
    ],
)
def test_levenshtein_refused_inputs(tier, a, b, error, message):
    with pytest.raises(error, match=message):
        tier.levenshtein_score(a, b)
