"""Local scores on biased unsigned byte lanes: the automatic width first runs
the pair on bytes holding 0 .. 255 (the substitution scores raised by the
bias, minus the most negative one), which are exact while the best score
stays below 255 - bias, and continues at 16 bits from the last exact column
when a column reaches it.  Scores around 127 and 255 and around 255 - bias,
for biases from 1 to past the byte range, both gap models, queries around
the lane counts of every tier, and saturation at the first, a middle and
the last column that can reach it: all against tests/reference.py (or the
exact score of a construction that reference.py confirms), with explicit
widths refused or answered exactly as the pair's width says."""

import random

import pytest

from reference import smith_waterman

NARROWER = "width cannot be narrower than the automatically selected kernel width"
WIDTHS = (None, 8, 16, 32, 64)
# Query lengths around 1, 2 and 4 vectors of 16, 32 and 64 byte lanes and
# around their segment boundaries.
QUERY_LENGTHS = (15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 300)
MISMATCHES = (-1, -2, -5, -20, -60, -126, -127, -128, -200, -252, -253, -254, -300)
GAP_MODELS = ({"gap_score": -1}, {"gap_score": -7},
              {"gap_open_score": -5, "gap_extend_score": -1},
              {"gap_open_score": -1, "gap_extend_score": -3},
              {"gap_open_score": -11, "gap_extend_score": -1})

# Disjoint alphabets: the core of both sides, and the flanks of each side,
# so that the only matches are in the core.
CORE, QUERY_FLANK, TARGET_FLANK = b"ACGT", b"HIKL", b"MNPQ"


def _reference(q, t, match, mismatch, gaps):
    if "gap_score" in gaps:
        return smith_waterman(q, t, match, mismatch, gap=gaps["gap_score"])
    return smith_waterman(q, t, match, mismatch, gap_open=gaps["gap_open_score"],
                          gap_extend=gaps["gap_extend_score"])


def _flank(rng, alphabet, k):
    return bytes(rng.choice(alphabet) for _ in range(k))


def _core_pair(rng, core_len, query_len, query_at, target_left, target_right):
    """A query of `query_len` holding a random core at `query_at`, and a
    target holding the same core between flanks: with match m and negative
    mismatch and gaps, the local score is core_len x m."""
    core = _flank(rng, CORE, core_len)
    q = _flank(rng, QUERY_FLANK, query_at) + core
    q += _flank(rng, QUERY_FLANK, query_len - len(q))
    t = _flank(rng, TARGET_FLANK, target_left) + core + _flank(rng, TARGET_FLANK, target_right)
    return q, t


def _pair_width(q, t, match, mismatch, gaps):
    bound = (len(q) + len(t)) * max(abs(match), abs(mismatch), *map(abs, gaps.values()))
    for width in (8, 16, 32):
        if bound <= 2 ** (width - 1) - 1:
            return width
    return 64


def _check(tier, q, t, match, mismatch, gaps, expected, widths=WIDTHS):
    auto = _pair_width(q, t, match, mismatch, gaps)
    for fn in ("smith_waterman_score", "smith_waterman_farrar_score"):
        for width in widths:
            call = lambda: getattr(tier, fn)(  # noqa: E731
                q, t, match_score=match, mismatch_score=mismatch, width=width, **gaps)
            if width is not None and width < auto:
                with pytest.raises(ValueError, match=NARROWER):
                    call()
            else:
                assert call() == expected, (fn, width, len(q), len(t), match, mismatch, gaps)


def test_core_construction_matches_reference():
    rng = random.Random(1)
    for gaps in GAP_MODELS:
        for match, mismatch in ((1, -1), (3, -200), (2, -7)):
            q, t = _core_pair(rng, 40, 70, 13, 9, 21)
            assert _reference(q, t, match, mismatch, gaps) == 40 * match


def _scores_of_interest(bias):
    edge = 255 - bias
    return sorted({126, 127, 128, 129, 254, 255, 256, edge - 2, edge - 1, edge, edge + 1} -
                  {s for s in range(-300, 1)})


@pytest.mark.parametrize("mismatch", MISMATCHES)
@pytest.mark.parametrize("gaps", GAP_MODELS, ids=str)
def test_scores_around_byte_limits(tier, mismatch, gaps):
    """Match 1, so every score is reachable: scores around 127, 255 and
    255 - bias, the core at different query offsets and lane counts."""
    rng = random.Random(repr((mismatch, gaps)))
    for score in _scores_of_interest(-mismatch):
        query_len = rng.choice([n for n in QUERY_LENGTHS if n >= score] or [score + 3])
        query_at = rng.randrange(query_len - score + 1)
        q, t = _core_pair(rng, score, query_len, query_at, rng.randrange(30),
                          rng.randrange(30))
        _check(tier, q, t, 1, mismatch, gaps, score, widths=(None, 8, 16))


@pytest.mark.parametrize("gaps", GAP_MODELS, ids=str)
def test_every_query_length_around_the_lanes(tier, gaps):
    """Scores just past 255 - bias with the core ending in each lane of the
    query's last segment, for the lane counts of every tier."""
    rng = random.Random(repr(gaps))
    for match, mismatch in ((1, -1), (2, -3), (3, -40)):
        edge = (255 + mismatch) // match + 1
        for query_len in QUERY_LENGTHS:
            if query_len < edge:
                continue
            for query_at in {0, query_len - edge, (query_len - edge) // 2}:
                q, t = _core_pair(rng, edge, query_len, query_at, 5, 5)
                _check(tier, q, t, match, mismatch, gaps, edge * match, widths=(None,))


@pytest.mark.parametrize("gaps", GAP_MODELS, ids=str)
def test_saturation_at_first_middle_and_last_column(tier, gaps):
    """The column where the best reaches 255 - bias: the second target
    column (the first that can, with match 127), one in the middle, and the
    last one; queries across several segments."""
    rng = random.Random(repr(gaps))
    for match, mismatch, core in ((127, -1, 2), (127, -1, 3), (1, -1, 254), (2, -1, 127),
                                  (5, -4, 51), (1, -100, 155)):
        for query_len in (core + 1, core + 40, 300):
            if query_len < core:
                continue
            query_at = rng.randrange(query_len - core + 1)
            for left, right in ((0, 60), (60, 60), (60, 0)):
                q, t = _core_pair(rng, core, query_len, query_at, left, right)
                _check(tier, q, t, match, mismatch, gaps, core * match, widths=(None,))


@pytest.mark.parametrize("gaps", GAP_MODELS, ids=str)
def test_related_pairs_crossing_the_byte_limit(tier, gaps):
    """Mutated copies with insertions and deletions, so that vertical and
    horizontal gaps (and the affine carry across lanes) are live where the
    byte run hands over; against the reference dynamic program."""
    rng = random.Random(repr(gaps))
    for match, mismatch in ((2, -1), (3, -2), (1, -1)):
        for core_len in (130, 260):
            core = _flank(rng, CORE, core_len)
            other = bytearray()
            for c in core:
                roll = rng.random()
                if roll < 0.05:
                    other += _flank(rng, CORE, rng.randrange(1, 12))
                if roll > 0.97:
                    continue
                other.append(c if rng.random() > 0.08 else rng.choice(CORE))
            q = _flank(rng, QUERY_FLANK, rng.randrange(40)) + core
            t = _flank(rng, TARGET_FLANK, rng.randrange(40)) + bytes(other)
            expected = _reference(q, t, match, mismatch, gaps)
            _check(tier, q, t, match, mismatch, gaps, expected, widths=(None, 16))
            _check(tier, t, q, match, mismatch, gaps, expected, widths=(None,))


@pytest.mark.parametrize("c1", [127, 254])
@pytest.mark.parametrize("gaps", GAP_MODELS[2:], ids=str)
def test_vertical_gap_owed_where_the_bytes_hand_over(tier, gaps, c1):
    """The best alignment runs core1, a gap along the query longer than a
    lane's segments, then core2.  Core1 alone reaches 127 (past the signed
    bytes' ceiling) or 254 (past the biased bytes' ceiling with bias 1) in
    its last column, so the run hands over right after it, while the gap's
    carry across lanes is still owed to that column."""
    rng = random.Random(repr(gaps))
    c2 = 120
    for gap_len, lead in ((50, 0), (50, 17), (90, 5)):
        core1, core2 = _flank(rng, CORE, c1), _flank(rng, CORE, c2)
        q = (_flank(rng, QUERY_FLANK, lead) + core1 + _flank(rng, QUERY_FLANK, gap_len) +
             core2 + _flank(rng, QUERY_FLANK, 7))
        t = _flank(rng, TARGET_FLANK, 4) + core1 + core2 + _flank(rng, TARGET_FLANK, 4)
        expected = _reference(q, t, 1, -1, gaps)
        assert expected > c1 + 1
        _check(tier, q, t, 1, -1, gaps, expected, widths=(None,))
