"""Local (Smith-Waterman) scores with affine gaps.  Gap scores of at most 0
run the striped affine kernel, positive ones the exact scalar kernel; both
functions must equal the exact Gotoh score for every sign of every score,
every kernel width, and queries whose length crosses lane boundaries of
every lane count (64, 32, 16, 8)."""

import random

import pytest

from conftest import require_hooks
from kinds import as_reference_pair, input_kinds
from reference import smith_waterman

FUNCTIONS = ("smith_waterman_score", "smith_waterman_farrar_score")
LANE_LENGTHS = sorted({n for lanes in (64, 32, 16, 8)
                       for n in (lanes - 1, lanes, lanes + 1, 2 * lanes + 1)})


def _rng(*seed):
    return random.Random(repr(seed))


def _score(tier, function, query, target, match, mismatch, gap_open, gap_extend, width=None):
    return getattr(tier, function)(
        query, target, match_score=match, mismatch_score=mismatch,
        gap_open_score=gap_open, gap_extend_score=gap_extend, width=width)


def _both_agree(tier, query, target, match, mismatch, gap_open, gap_extend, width=None):
    ref_q, ref_t = as_reference_pair(query, target)
    expected = smith_waterman(ref_q, ref_t, match, mismatch,
                              gap_open=gap_open, gap_extend=gap_extend)
    for function in FUNCTIONS:
        got = _score(tier, function, query, target, match, mismatch, gap_open, gap_extend, width)
        assert got == expected, (function, len(query), len(target), match, mismatch,
                                 gap_open, gap_extend, width)
    return expected


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize(
    "query, target, params, expected",
    [
        # One segment of 64 lanes, 63 of them padding; the carry steps fall
        # below the 8-bit range.
        (b"A", b"C", (2, -1, -6, -5), 0),
        ("ACCCCCG", "AG", (2, -3, -5, 2), 7),
        ("ACCCCCCCCG", "AG", (2, -3, -5, 2), 13),
        ("AACGG", "AAGG", (2, -3, -2, -1), 6),
        ("AACCGG", "AAGG", (2, -3, -2, -1), 5),
        ("AACCCGG", "AAGG", (2, -3, -2, -1), 4),
        ("AACCGG", "AAGG", (2, -3, -3, 0), 5),
        # extend below open: a gap of two scores open twice (-1 + -1).
        ("AACCGG", "AAGG", (2, -3, -1, -4), 6),
        ("", "ACGT", (2, -1, -3, -1), 0),
        ("ACGT", "", (2, -1, -3, -1), 0),
        ("AAAA", "CCCC", (2, -1, -3, -1), 0),
    ],
)
def test_documented_scores(tier, function, query, target, params, expected):
    assert _score(tier, function, query, target, *params) == expected
    assert smith_waterman(query, target, params[0], params[1],
                          gap_open=params[2], gap_extend=params[3]) == expected


# (match, mismatch, open, extend): both regimes of the striped kernel, zero
# gap scores, a positive mismatch, and positive gap scores (exact kernel).
PARAMS = [
    (2, -1, -3, -1), (3, -2, -5, -2), (2, -1, -1, -3), (3, -1, -4, -6),
    (1, -1, 0, -1), (2, -2, -3, 0), (2, 3, -2, -1), (2, 0, -1, -2),
    (2, -1, 1, -1), (2, -3, -5, 2), (1, -1, 2, 1), (-1, -2, -1, -3),
]


@pytest.mark.parametrize("width", [None, 16, 32, 64])
@pytest.mark.parametrize("n", LANE_LENGTHS)
def test_lane_boundaries_against_reference(tier, n, width):
    rng = _rng("lanes", n, width)
    for params in PARAMS:
        m = rng.randint(1, n + 8)
        alphabet = rng.choice("ab acgt abcdefghijkl".split())
        query = "".join(rng.choice(alphabet) for _ in range(n))
        target = "".join(rng.choice(alphabet) for _ in range(m))
        _both_agree(tier, query, target, *params, width=width)


def test_eight_bit_lanes(tier):
    # Small bounds choose 8-bit lanes (64 per vector); lengths around one
    # vector and a score close to the 8-bit limit.
    rng = _rng("eight")
    for n in (1, 2, 30, 31, 33):
        for params in [(1, -1, -2, -1), (2, -1, -1, -2), (1, 1, -1, 0)]:
            query = "".join(rng.choice("ac") for _ in range(n))
            target = "".join(rng.choice("ac") for _ in range(62 - n))
            _both_agree(tier, query, target, *params, width=8)
    _both_agree(tier, "a" * 31, "a" * 31, 2, -1, -2, -1, width=8)  # 62 of at most 124


@pytest.mark.parametrize("kind", sorted(input_kinds(random.Random(0), 1)))
def test_every_input_kind(tier, kind):
    rng = _rng("kinds", kind)
    for n, m in [(0, 3), (1, 1), (17, 40), (65, 33), (130, 129)]:
        query = input_kinds(rng, n)[kind]
        target = input_kinds(rng, m)[kind]
        for params in [(2, -1, -3, -1), (2, -1, -1, -3), (2, -1, 2, -1)]:
            _both_agree(tier, query, target, *params)


def test_vertical_gap_turning_straight_into_horizontal(tier):
    # A, a run of X against gaps (down the query, across lane boundaries),
    # then straight away a run of Y against gaps, then B: substituting Y for
    # X would cost far more than the two gaps.
    for k in (3, 9, 40, 70):
        query = "AA" + "X" * k + "BB"
        target = "AA" + "Y" * (k // 2 + 1) + "BB"
        match = 2 * (k + k // 2 + 1)
        for gap_open, gap_extend in [(-3, -1), (-1, -2)]:
            score = _both_agree(tier, query, target, match, -8 * match, gap_open, gap_extend)
            assert score > 2 * match  # the path through both gaps wins


def test_long_vertical_gap_through_many_lanes(tier):
    rng = _rng("long gap")
    query = "".join(rng.choice("ACGT") for _ in range(300))
    for cut, run in [(1, 2), (16, 40), (100, 150)]:
        target = query[:cut] + query[cut + run:]
        for gap_open, gap_extend in [(-4, -1), (-1, -3), (-2, 0)]:
            _both_agree(tier, query, target, 3, -2, gap_open, gap_extend)
            _both_agree(tier, target, query, 3, -2, gap_open, gap_extend)


@pytest.mark.parametrize("gap_open, gap_extend", [(-5, -1), (-1, -5)])
def test_1024_symbol_query_in_32_bit_lanes(tier, gap_open, gap_extend):
    rng = _rng("1024", gap_open, gap_extend)
    query = "".join(rng.choice("ACGT") for _ in range(1024))
    target = query[300:330] + query[340:400] + "".join(rng.choice("ACGT") for _ in range(20))
    _both_agree(tier, query, target, 2, -1, gap_open, gap_extend, width=32)


def test_random_pairs_every_sign(tier):
    rng = _rng("random")
    for _ in range(60):
        n, m = rng.choice([1, 7, 63, 64, 65, 100]), rng.choice([1, 5, 64, 129])
        query = "".join(rng.choice("abcd") for _ in range(n))
        target = "".join(rng.choice("abcd") for _ in range(m))
        gap_open, gap_extend = rng.randint(-6, 3), rng.randint(-6, 3)
        if gap_open == gap_extend:
            gap_extend -= 1
        _both_agree(tier, query, target, rng.randint(-3, 4), rng.randint(-4, 3),
                    gap_open, gap_extend, width=rng.choice([None, 16, 32, 64]))


def test_errors_of_the_affine_road(tier):
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned"):
        tier.smith_waterman_score(b"ab", "ab", gap_open_score=-3, gap_extend_score=-1)
    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
        tier.smith_waterman_score([object() for _ in range(257)], [1],
                                  gap_open_score=-3, gap_extend_score=-1)
    with pytest.raises(ValueError, match="width must be None, 0, 8, 16, 32, or 64"):
        tier.smith_waterman_farrar_score("ab", "ab", gap_open_score=-3,
                                         gap_extend_score=-1, width=12)
    with pytest.raises(ValueError, match="narrower than the automatically selected"):
        tier.smith_waterman_score("a" * 100, "a" * 100, gap_open_score=-3,
                                  gap_extend_score=-1, width=8)


def test_batch_road_equals_each_pair_alone(tier):
    require_hooks(tier)
    rng = _rng("batch")
    for kind in ("bytes", "1-byte str", "4-byte str", "list of ints"):
        query = input_kinds(rng, 70)[kind]
        targets = [input_kinds(rng, m)[kind] for m in (0, 1, 31, 65, 140)]
        for params in [(2, -1, -3, -1), (2, -1, -1, -3), (3, 1, 0, -2)]:
            expected = [smith_waterman(query, t, params[0], params[1],
                                       gap_open=params[2], gap_extend=params[3]) for t in targets]
            for width in (0, 16, 64):
                assert list(tier._test_local_affine_batch_scores(
                    query, targets, *params, width)) == expected
    assert list(tier._test_local_affine_batch_scores(b"", [b"a", b""], 2, -1, -3, -1, 0)) == [0, 0]
    assert list(tier._test_local_affine_batch_scores(b"ab", [], 2, -1, -3, -1, 0)) == []


def test_scalar_and_striped_kernels_agree(tier):
    require_hooks(tier)
    rng = _rng("scalar")
    for n, m in [(1, 1), (63, 64), (65, 200), (257, 33)]:
        query = bytes(rng.choice(b"ACGT") for _ in range(n))
        target = bytes(rng.choice(b"ACGT") for _ in range(m))
        for params in [(2, -1, -3, -1), (2, -1, -1, -3), (1, 2, -2, 0)]:
            for width in (0, 32):
                assert tier._test_gotoh_local_score(query, target, *params, width) == \
                    tier.smith_waterman_farrar_score(
                        query, target, match_score=params[0], mismatch_score=params[1],
                        gap_open_score=params[2], gap_extend_score=params[3], width=width or None)
