"""Global (Needleman-Wunsch) scores of one pair: every road (striped linear
for gaps of at most 0, anti-diagonal for positive gaps, striped affine for
every sign) must equal the exact Needleman-Wunsch/Gotoh score of
tests/reference.py at the lengths where striped code breaks (1, lanes - 1,
lanes, lanes + 1, 2 x lanes + 1 for every lane count of the tier), every
kernel width and every input kind."""

import functools
import random

import pytest

from agreement import lane_counts
from kinds import as_kinds, as_reference_pair, input_kinds
from reference import needleman_wunsch

NARROWER = "width cannot be narrower than the automatically selected kernel width"
BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
CHANNEL = "Farrar token channel supports at most 256 distinct symbols"


def _rng(*seed):
    return random.Random(repr(seed))


def automatic_width(bound):
    for width in (8, 16, 32):
        if bound <= 2 ** (width - 1) - 1:
            return width
    return 64


def _score(tier, query, target, match, mismatch, gap_open, gap_extend, width=None):
    return tier.needleman_wunsch_score(
        query, target, match_score=match, mismatch_score=mismatch,
        gap_open_score=gap_open, gap_extend_score=gap_extend, width=width)


def _str_kind_floor(*values):
    """8 x the widest storage kind among the str inputs."""
    kinds = [1 if max(map(ord, v), default=0) < 256 else 2 if max(map(ord, v)) < 65536 else 4
             for v in values if isinstance(v, str)]
    return 8 * max(kinds, default=0)


def _token_floor(*values):
    """The width the largest token needs on the positive-gap road (code
    points and byte values keep their value there)."""
    top = max((max(map(ord, v), default=0) for v in values if isinstance(v, str)), default=0)
    top = max([top] + [max(v, default=0) for v in values if isinstance(v, bytes)])
    return 8 if top < 2**8 else 16 if top < 2**16 else 32


def _check_widths(tier, query, target, match, mismatch, gap_open, gap_extend,
                  widths=(None, 8, 16, 32, 64)):
    """The score at every width that holds the pair (the ValueError at one
    that does not), against the reference."""
    ref_q, ref_t = as_reference_pair(query, target)
    expected = needleman_wunsch(ref_q, ref_t, match, mismatch,
                                gap_open=gap_open, gap_extend=gap_extend)
    bound = (len(query) + len(target)) * max(abs(match), abs(mismatch), abs(gap_open),
                                             abs(gap_extend))
    narrowest = automatic_width(bound) if len(query) and len(target) or bound else 8
    if gap_open == gap_extend and gap_open <= 0:
        narrowest = max(narrowest, _str_kind_floor(query, target))
    elif gap_open == gap_extend:
        narrowest = max(narrowest, _token_floor(query, target))
    for width in widths:
        if width is not None and width < narrowest:
            with pytest.raises(ValueError, match=NARROWER):
                _score(tier, query, target, match, mismatch, gap_open, gap_extend, width)
            continue
        got = _score(tier, query, target, match, mismatch, gap_open, gap_extend, width)
        assert got == expected, (len(query), len(target), match, mismatch, gap_open,
                                 gap_extend, width)
    return expected


def _lengths(tier):
    return sorted({n for lanes in lane_counts(tier)
                   for n in (1, lanes - 1, lanes, lanes + 1, 2 * lanes + 1) if n > 0})


def _targets(rng, query, alphabet):
    """Equal, shorter, longer and empty targets (query: a str or a list)."""
    n = len(query)
    edited = list(query)
    if edited:
        edited[rng.randrange(n)] = rng.choice(alphabet)
    longer = edited + [rng.choice(alphabet) for _ in range(n // 2 + 2)]
    shorter = edited[: max(0, n - 1 - n // 3)]
    if isinstance(query, str):
        return [query, "".join(shorter), "".join(longer), ""]
    return [query, shorter, longer, []]


@pytest.mark.parametrize(
    "query, target, kwargs, expected",
    [
        ("", "abc", {}, -3),
        ("", "", {}, 0),
        ("abc", "abc", {}, 6),
        ([], [1, 2], {}, -2),
        ("", "abc", {"gap_open_score": -5, "gap_extend_score": -1}, -7),
        ("abcd", "", {"gap_open_score": -5, "gap_extend_score": -1}, -8),
        ("", "", {"gap_open_score": -5, "gap_extend_score": -1}, 0),
        ("A", "A", {"gap_open_score": -5, "gap_extend_score": -1}, 2),
        ("A", "C", {"gap_open_score": -5, "gap_extend_score": -1}, -1),
        # 8-bit lanes, one segment of 63 padding slots; the gap chain of the
        # carry would step far below -128.
        ("A", "C", {"gap_open_score": -6, "gap_extend_score": -5}, -1),
        # gap_open_score alone makes a linear gap.
        ("AAAATTTTAAAA", "AAAAAAAA", {"gap_open_score": -3}, 4),
        ("AAAATTTTAAAA", "AAAAAAAA", {"gap_open_score": -3, "gap_extend_score": -3}, 4),
        ("AAAATTTTAAAA", "AAAAAAAA", {"gap_score": -3}, 4),
        ("AAAATTTTAAAA", "AAAAAAAA", {"gap_open_score": -3, "gap_extend_score": -1}, 10),
        # extend below open: a gap of four scores open four times.
        ("AAAATTTTAAAA", "AAAAAAAA", {"gap_open_score": -1, "gap_extend_score": -3}, 12),
        # The leading run along the first row keeps open + (k - 1) extend.
        ("", "ABCD", {"gap_open_score": -1, "gap_extend_score": -3}, -10),
        # Positive gaps beat matches.
        ("AB", "AB", {"match_score": 1, "gap_score": 1}, 4),
        # open above extend: each gap symbol may reopen (2 x 4).
        ("AB", "AB", {"gap_open_score": 2, "gap_extend_score": 1}, 8),
        (b"ACGT", b"TTACGTTT", {}, 4),
        ([1, 2, 3], [True, 2.0, 3], {}, 6),
        ("\U0001F600\U0001F601", "x\U0001F600\U0001F601y", {}, 2),
    ],
)
def test_documented_scores(tier, query, target, kwargs, expected):
    assert tier.needleman_wunsch_score(query, target, **kwargs) == expected
    assert tier.needleman_wunsch_score(query=query, target=target, **kwargs) == expected
    gap = kwargs.get("gap_score", -1)
    assert needleman_wunsch(query, target, kwargs.get("match_score", 2),
                            kwargs.get("mismatch_score", -1), gap,
                            kwargs.get("gap_open_score"),
                            kwargs.get("gap_extend_score")) == expected


@pytest.mark.parametrize(
    "query, target, kwargs, expected",
    [
        # match = mismatch: all pairs when match >= 2 gap, else all gaps.
        ("abc", "defgh", {"match_score": 1, "mismatch_score": 1, "gap_score": -1}, 1),
        ("abc", "defgh", {"match_score": -3, "mismatch_score": -3, "gap_score": -1}, -8),
        ("abc", "defgh", {"match_score": -2, "mismatch_score": -2, "gap_score": -1}, -8),
        ("abcdefg", "abcdefg", {}, 14),
        ("ABCBDAB", "BDCABA", {"gap_score": 0}, 8),  # 2 x LCS (4)
        # Positive gaps, the anti-diagonal road.
        ("AB", "CD", {"gap_score": 1}, 4),
        ("ABC", "XY", {"match_score": 3, "mismatch_score": 3, "gap_score": 1}, 7),
        ("ABC", "XY", {"match_score": 1, "mismatch_score": 1, "gap_score": 1}, 5),
        ("abcdefg", "abcdefg", {"gap_score": 1}, 14),
    ],
)
def test_closed_forms(tier, query, target, kwargs, expected):
    assert tier.needleman_wunsch_score(query, target, **kwargs) == expected
    assert needleman_wunsch(query, target, kwargs.get("match_score", 2),
                            kwargs.get("mismatch_score", -1), kwargs["gap_score"]
                            if "gap_score" in kwargs else -1) == expected


def test_many_distinct_symbols_only_on_the_positive_gap_road(tier):
    rng = _rng("distinct")
    symbols = [chr(0x400 + i) for i in range(300)]
    query = "".join(symbols)
    target = "".join(rng.sample(symbols, 120))
    for kwargs in ({"gap_score": 1}, {"gap_score": 1, "match_score": 3},
                   {"gap_score": 2, "mismatch_score": 1}):
        expected = needleman_wunsch(query, target, kwargs.get("match_score", 2),
                                    kwargs.get("mismatch_score", -1), kwargs["gap_score"])
        for width in (None, 16, 32, 64):
            assert tier.needleman_wunsch_score(query, target, width=width, **kwargs) == expected
    # The token keeps its code point there, so 8-bit lanes cannot hold it.
    with pytest.raises(ValueError, match=NARROWER):
        tier.needleman_wunsch_score(query, target, gap_score=1, width=8)
    for kwargs in ({"gap_score": -1}, {"gap_score": 0},
                   {"gap_open_score": 2, "gap_extend_score": 1}):
        if "gap_score" in kwargs and tier.__name__.endswith("_tierd"):
            # The portable tier scores every linear gap over the tokens.
            assert tier.needleman_wunsch_score(query, target, **kwargs) == needleman_wunsch(
                query, target, 2, -1, kwargs["gap_score"])
            continue
        with pytest.raises(ValueError, match=CHANNEL):
            tier.needleman_wunsch_score(query, target, **kwargs)


def test_width_and_argument_errors(tier):
    nw = tier.needleman_wunsch_score
    # The str floor of the striped road comes before the allowed widths.  The
    # portable tier has no striped linear road: the token encoding's own
    # width rules come first there.
    portable = tier.__name__.endswith("_tierd")
    with pytest.raises(ValueError, match=BAD_WIDTH if portable else NARROWER):
        nw("abc", "abd", width=4)
    with pytest.raises(ValueError, match=BAD_WIDTH):
        nw("abc", "abd", width=12)
    with pytest.raises(ValueError, match=BAD_WIDTH):
        nw(b"abc", b"abd", width=12)
    with pytest.raises(ValueError, match=BAD_WIDTH):
        nw(b"abc", b"abd", width=7, gap_open_score=-3, gap_extend_score=-1)
    # ... and before the input kinds are compared.
    with pytest.raises(TypeError if portable else ValueError,
                       match="bytes and str inputs" if portable else NARROWER):
        nw(b"abc", "ab\u0101", width=8)
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned directly"):
        nw(b"abc", "ab\u0101")
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned directly"):
        nw(b"abc", "abc", gap_open_score=-3, gap_extend_score=-1)
    # 2-byte str: the floor refuses 8, the automatic choice takes it.
    with pytest.raises(ValueError, match=NARROWER):
        nw("\u03b1\u03b2", "\u03b1\u03b2\u03b3", width=8)
    assert nw("\u03b1\u03b2", "\u03b1\u03b2\u03b3") == 3
    assert nw("\u03b1\u03b2", "\u03b1\u03b2\u03b3", width=16) == 3
    # The affine road has no str floor.
    assert nw("\u03b1\u03b2", "\u03b1\u03b2\u03b3", width=8, gap_open_score=-2,
              gap_extend_score=-1) == 2
    with pytest.raises(ValueError, match=NARROWER):
        nw("a" * 100, "a" * 100, gap_open_score=-3, gap_extend_score=-1, width=8)
    for bad in (-1, 2**32, 1.5):
        with pytest.raises(RuntimeError, match="std::bad_cast"):
            nw(b"abc", b"abd", width=bad)
    for key in ("gap_open_score", "gap_extend_score"):
        with pytest.raises(RuntimeError, match="std::bad_cast"):
            nw(b"abc", b"abd", **{key: 1.5})
    for key in ("match_score", "mismatch_score", "gap_score"):
        with pytest.raises(TypeError):
            nw(b"abc", b"abd", **{key: 2.0})
    with pytest.raises(TypeError):
        nw(b"a", b"b", 2)  # scores are keyword-only
    with pytest.raises(OverflowError, match="alignment score bound exceeds the 64-bit kernel"):
        nw(b"ACGT", b"ACGA", match_score=2**62)
    with pytest.raises(TypeError, match="query must be bytes, str, or a sequence"):
        nw(5, b"abc")
    with pytest.raises(TypeError, match="target must be bytes, str, or a sequence"):
        nw(b"abc", 3.5, gap_score=1)
    assert nw(b"abc", b"abd", width=0) == 3


LINEAR = [(m, x, g) for m in (1, 2, 3) for x in range(-3, 3) for g in range(-3, 3)]


@pytest.mark.parametrize("match, mismatch, gap", LINEAR)
def test_linear_gaps_against_reference(tier, match, mismatch, gap):
    rng = _rng("linear", match, mismatch, gap)
    kinds = sorted(as_kinds([], rng))
    for i, n in enumerate(_lengths(tier)):
        alphabet = range(1 + (i + match) % 4)
        base = [rng.choice(alphabet) for _ in range(n)]
        target = _targets(rng, base, alphabet)[(i + gap) % 4]
        kind = kinds[(i + mismatch) % len(kinds)]
        _check_widths(tier, as_kinds(base, rng)[kind], as_kinds(target, rng)[kind],
                      match, mismatch, gap, gap)


def _affine_parameters():
    """Every match 1..3 with a spread of mismatch -3..+2 and gap scores
    -4..+2 with open != extend: both orders, zero and positive scores."""
    rng = _rng("affine parameters")
    grid = [(m, x, o, e) for m in (1, 2, 3) for x in range(-3, 3)
            for o in range(-4, 3) for e in range(-4, 3) if o != e]
    must = [(2, -1, -3, -1), (2, -1, -1, -3), (2, -1, -5, 0), (1, 2, -2, -1),
            (2, -3, 2, 1), (2, -1, 1, -2), (1, -1, 0, -2), (3, 0, -4, 2)]
    return must + rng.sample(grid, 64)


@pytest.mark.parametrize("match, mismatch, gap_open, gap_extend", _affine_parameters())
def test_affine_gaps_against_reference(tier, match, mismatch, gap_open, gap_extend):
    rng = _rng("affine", match, mismatch, gap_open, gap_extend)
    for i, n in enumerate(_lengths(tier)):
        alphabet = "abcd"[: 1 + (i + gap_open) % 4]
        query = "".join(rng.choice(alphabet) for _ in range(n))
        target = _targets(rng, query, alphabet)[(i + gap_extend) % 4]
        _check_widths(tier, query, target, match, mismatch, gap_open, gap_extend,
                      widths=(None, 16, 64) if i % 2 else (None, 8, 32))


@pytest.mark.parametrize("kind", sorted(input_kinds(random.Random(0), 1)))
def test_every_input_kind(tier, kind):
    rng = _rng("kinds", kind)
    for n, m in [(0, 3), (3, 0), (1, 1), (17, 40), (65, 33), (130, 129)]:
        query = input_kinds(rng, n)[kind]
        target = input_kinds(rng, m)[kind]
        for gaps in [(-1, -1), (0, 0), (1, 1), (-3, -1), (-1, -3), (2, -1)]:
            _check_widths(tier, query, target, 2, -1, *gaps, widths=(None, 32))


def test_square_queries_fill_their_segments(tier):
    # Query lengths that are a multiple of the lane count: against a target
    # of the same length (square), and a shorter or longer one (unpadded).
    rng = _rng("square")
    for lanes in lane_counts(tier):
        for n in (lanes, 2 * lanes, 3 * lanes):
            query = "".join(rng.choice("acgt") for _ in range(n))
            for m in (n, n - 1, n + 5, 1):
                target = "".join(rng.choice("acgt") for _ in range(m))
                for gaps in [(-3, -1), (-1, -3), (2, 1)]:
                    _check_widths(tier, query, target, 2, -1, *gaps, widths=(None, 16, 64))


def test_vertical_gaps_crossing_lanes(tier):
    # The target is the query with a run cut out (or put in): the best path
    # holds one long gap down the query, across several lane boundaries.
    rng = _rng("long gap")
    query = "".join(rng.choice("ACGT") for _ in range(300))
    for cut, run in [(1, 2), (16, 40), (100, 150)]:
        target = query[:cut] + query[cut + run:]
        for gaps in [(-4, -1), (-1, -3), (-2, 0), (-1, -1), (0, 0)]:
            _check_widths(tier, query, target, 3, -2, *gaps, widths=(None, 32))
            _check_widths(tier, target, query, 3, -2, *gaps, widths=(None, 32))


def test_random_pairs_every_sign(tier):
    rng = _rng("random")
    for _ in range(80):
        n, m = rng.choice([1, 7, 63, 64, 65, 100]), rng.choice([0, 1, 5, 64, 129])
        query = "".join(rng.choice("abcd") for _ in range(n))
        target = "".join(rng.choice("abcd") for _ in range(m))
        gap_open, gap_extend = rng.randint(-6, 3), rng.randint(-6, 3)
        if rng.random() < 0.3:
            gap_extend = gap_open
        _check_widths(tier, query, target, rng.randint(-3, 4), rng.randint(-4, 3),
                      gap_open, gap_extend, widths=(rng.choice([None, 16, 32, 64]),))


@pytest.mark.parametrize(
    "n, m, score",
    [
        (60, 67, 1),  # bound 127: the widest 8-bit pair
        (64, 64, 1),  # bound 128: the narrowest 16-bit one
        (3, 4, 4681),  # bound 32767
        (1, 1, 2**30 - 1),
        (1, 1, 2**30),
        (3, 5, 2**59),
    ],
)
def test_scores_at_the_width_edges(tier, n, m, score):
    rng = _rng("edges", n, m)
    query = "".join(rng.choice("ab") for _ in range(n))
    target = "".join(rng.choice("ab") for _ in range(m))
    for match, mismatch, gap_open, gap_extend in [
        (score, -score, -score, -score), (score, -1, -score, -score), (1, -score, 0, 0),
        (score, -score, -score, -1), (1, -1, -score, -score // 2 or -1),
        (score, -score, score, score),
    ]:
        _check_widths(tier, query, target, match, mismatch, gap_open, gap_extend)


@functools.cache
def _square_1024(gaps):
    rng = _rng("1024")
    query = "".join(rng.choice("ACGT") for _ in range(1024))
    target = list(query)
    for _ in range(60):
        target[rng.randrange(1024)] = rng.choice("ACGT")
    target = "".join(target[:500] + target[520:] + list("ACGTACGTACGTACGTACGT"))
    return query, target, needleman_wunsch(query, target, 2, -1, gap_open=gaps[0],
                                           gap_extend=gaps[1])


@pytest.mark.parametrize("gaps", [(-1, -1), (-5, -1)])
def test_1024_by_1024(tier, gaps):
    query, target, expected = _square_1024(gaps)
    assert len(query) == len(target) == 1024
    for width in (16, 32):
        assert _score(tier, query, target, 2, -1, *gaps, width) == expected


GAP = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)


@pytest.mark.parametrize(
    "query, target, kwargs, expected",
    [
        (b"", b"ACG", {}, -5),
        (b"A" * 8, b"", {}, -10),
        (b"A", b"A", {}, 2),
        (b"A", b"C", {}, -1),
        # a query filling its segments against a target of its length, a
        # shorter one, and a query one symbol past its segments
        (b"A" * 8, b"A" * 8, {}, 16),
        (b"A" * 8, b"AAAA", {}, 2),
        (b"A" * 9, b"AAAA", {}, 1),
        # one gap of twelve symbols across lane boundaries, both gap orders
        (b"AC" + b"G" * 12 + b"TT", b"ACTT", {}, -6),
        (b"AC" + b"G" * 12 + b"TT", b"ACTT", {"gap_open_score": -1, "gap_extend_score": -3}, -4),
        (b"ACGT", b"ACGT", {"width": 16}, 8),
        (b"ACG", b"AG", {"width": 32}, 1),
        (b"ACGT", b"AGT", {"gap_open_score": 1, "gap_extend_score": 2}, 12),
    ],
)
def test_affine_kernel_variants(tier, query, target, kwargs, expected):
    kw = dict(GAP, **kwargs)
    assert tier.needleman_wunsch_score(query, target, **kw) == expected
    obj = tier._prepare_needleman_wunsch_affine_score(query, target, **kw)
    assert tier._needleman_wunsch_affine_score_prepared(obj) == expected
    assert needleman_wunsch(query, target, 2, -1, gap_open=kw["gap_open_score"],
                            gap_extend=kw["gap_extend_score"]) == expected


def test_gaps_far_below_zero_at_64_bits(tier):
    """Border cells of open + (k - 1) x extend run to -40 x 2^56 here; a
    sentinel for minus infinity that such cells can reach would lose the
    best alignment."""
    big = 2**56
    kw = dict(gap_open_score=-big, gap_extend_score=-big + 7)
    assert tier.needleman_wunsch_score(b"A", b"C" * 40, **kw) == -2810246167479189239
    obj = tier._prepare_needleman_wunsch_affine_score(b"A", b"C" * 40, **kw)
    assert tier._needleman_wunsch_affine_score_prepared(obj) == -2810246167479189239
    rng = _rng("far below zero")
    for _ in range(40):
        n, m = rng.randrange(0, 20), rng.randrange(0, 20)
        query = "".join(rng.choice("ab") for _ in range(n))
        target = "".join(rng.choice("ab") for _ in range(m))
        # the largest magnitude that keeps (n + m) x it below 2^63
        top = (2**63 - 1) // max(n + m, 1)
        gap_open = -rng.randrange(top // 2, top + 1)
        gap_extend = rng.choice([gap_open, -rng.randrange(0, top + 1), rng.randrange(0, 9)])
        match = rng.randrange(1, top + 1)
        mismatch = -rng.randrange(0, top + 1)
        expected = needleman_wunsch(query, target, match, mismatch, gap_open=gap_open,
                                    gap_extend=gap_extend)
        got = _score(tier, query, target, match, mismatch, gap_open, gap_extend)
        assert got == expected, (query, target, match, mismatch, gap_open, gap_extend)
        if gap_open != gap_extend:
            kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
                      gap_extend_score=gap_extend)
            obj = tier._prepare_needleman_wunsch_affine_score(query, target, **kw)
            assert tier._needleman_wunsch_affine_score_prepared(obj) == expected
