"""Exact local scores where the striped kernels cannot be exact: positive
gap scores (closed forms, then anti-diagonals over tokens of any width),
affine gaps (scalar Gotoh), and the 1024-symbol striped kernel."""

import random

import pytest

from reference import smith_waterman


class Sub(str):
    pass


def _rng(*seed):
    return random.Random(repr(seed))


def _str_over(rng, n, alphabet):
    return "".join(rng.choice(alphabet) for _ in range(n))


# Alphabets of every str storage kind, one wider than the 256-symbol channel.
WIDE = [chr(0x100 + k) for k in range(300)]
ASTRAL = ["\U0001F600", "\U0001F601", "a", "\u4e00"]
OBJECTS = [1, "x", None, (2, 3), 4.5, b"y"]


@pytest.mark.parametrize(
    "query, target, kwargs, expected",
    [
        ("A", "B", dict(gap_score=1), 1),
        ("AB", "CD", dict(gap_score=1), 3),
        ("abc", "de", dict(match_score=1, mismatch_score=1, gap_score=1), 4),
        ("abc", "de", dict(match_score=3, mismatch_score=3, gap_score=1), 7),
        ("abc", "de", dict(match_score=-2, mismatch_score=-2, gap_score=1), 4),
        ("ABCBDAB", "BDCABA", dict(match_score=3, mismatch_score=-1, gap_score=0), 12),
        ("", "abcde", dict(gap_score=3), 0),
        ("abcde", "", dict(gap_score=3), 0),
        ("ACGT", "TACG", dict(), 6),
    ],
)
def test_documented_linear_scores(tier, query, target, kwargs, expected):
    assert tier.smith_waterman_score(query, target, **kwargs) == expected
    assert smith_waterman(query, target, **_ref_kwargs(kwargs)) == expected


AFFINE_CASES = [
    ("AACGG", "AAGG", -2, -1, 6),
    ("AACCGG", "AAGG", -2, -1, 5),
    ("AACCCGG", "AAGG", -2, -1, 4),
    ("AACCGG", "AAGG", -3, 0, 5),
    ("ACCCCCG", "AG", -5, 2, 7),
    ("ACCCCCCCCG", "AG", -5, 2, 13),
]


@pytest.mark.parametrize("query, target, gap_open, gap_extend, expected", AFFINE_CASES)
@pytest.mark.parametrize("function", ["smith_waterman_score", "smith_waterman_farrar_score"])
def test_documented_affine_scores(tier, function, query, target, gap_open, gap_extend, expected):
    score = getattr(tier, function)(
        query, target, match_score=2, mismatch_score=-3,
        gap_open_score=gap_open, gap_extend_score=gap_extend,
    )
    assert score == expected


def _ref_kwargs(kwargs):
    names = dict(match_score="match", mismatch_score="mismatch", gap_score="gap",
                 gap_open_score="gap_open", gap_extend_score="gap_extend")
    return {names[k]: v for k, v in kwargs.items() if k in names}


def _floor(query, target):
    """Narrowest kernel width whose tokens hold every code point."""
    if isinstance(query, str):
        top = max(map(ord, query + target), default=0)
        return 8 if top < 0x100 else 16 if top < 0x10000 else 32
    return 8


def _positive_gap_inputs():
    """(label, query, target, narrowest width the tokens allow)."""
    rng = _rng("positive-gap")
    cases = []
    for n, m in [(0, 1), (1, 1), (1, 7), (5, 3), (63, 64), (64, 65), (65, 1), (128, 40)]:
        cases.append(("bytes", bytes(rng.randrange(4) for _ in range(n)),
                      bytes(rng.randrange(4) for _ in range(m))))
        cases.append(("str1", _str_over(rng, n, "acgt"), _str_over(rng, m, "acgt")))
        cases.append(("wide", _str_over(rng, n, WIDE), _str_over(rng, m, WIDE)))
        cases.append(("astral", _str_over(rng, n, ASTRAL), Sub(_str_over(rng, m, ASTRAL))))
        cases.append(("objects", [rng.choice(OBJECTS) for _ in range(n)],
                      tuple(rng.choice(OBJECTS) for _ in range(m))))
    # More than 256 distinct code points in one pair.
    cases.append(("wide-all", "".join(WIDE), "".join(reversed(WIDE))))
    return [(label, q, t, _floor(q, t)) for label, q, t in cases]


POSITIVE_GAP_INPUTS = _positive_gap_inputs()


@pytest.mark.parametrize("width", [None, 16, 32, 64])
@pytest.mark.parametrize(
    "label, query, target, floor", POSITIVE_GAP_INPUTS,
    ids=[f"{c[0]}-{len(c[1])}x{len(c[2])}" for c in POSITIVE_GAP_INPUTS],
)
def test_positive_gap_matches_reference(tier, label, query, target, floor, width):
    rng = _rng("params", label, len(query), len(target), width)
    for _ in range(3):
        match, mismatch = rng.randint(-3, 3), rng.randint(-3, 3)
        gap = rng.randint(1, 3)
        kwargs = dict(match_score=match, mismatch_score=mismatch, gap_score=gap, width=width)
        if width is not None and width < floor:
            with pytest.raises(ValueError):
                tier.smith_waterman_score(query, target, **kwargs)
            continue
        expected = smith_waterman(query, target, match, mismatch, gap)
        assert tier.smith_waterman_score(query, target, **kwargs) == expected


def test_positive_gap_takes_more_than_256_symbols(tier):
    query, target = "".join(WIDE[:257]), "".join(WIDE[:257])
    assert tier.smith_waterman_score(query, target, gap_score=1) == smith_waterman(
        query, target, 2, -1, 1)
    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
        tier.smith_waterman_farrar_score(query, target, gap_score=1)


def _differential_table():
    """Random pairs with every sign of every parameter, linear and affine."""
    rng = _rng("differential")
    rows = []
    lengths = [0, 1, 2, 7, 31, 63, 64, 65, 100]
    for k in range(90):
        n, m = rng.choice(lengths), rng.choice(lengths)
        alphabet = rng.choice(["ab", "acgt", "abcdefghij"])
        query, target = _str_over(rng, n, alphabet), _str_over(rng, m, alphabet)
        if k % 3 == 1:
            query, target = query.encode(), target.encode()
        elif k % 3 == 2:
            query, target = list(query), list(target)
        params = dict(match_score=rng.randint(-4, 4), mismatch_score=rng.randint(-4, 4))
        if k % 2:
            params["gap_score"] = rng.randint(-4, 4)
        else:
            params["gap_open_score"] = rng.randint(-5, 3)
            params["gap_extend_score"] = rng.randint(-5, 3)
        params["width"] = rng.choice([None, None, 16, 32, 64])
        rows.append((query, target, params))
    return rows


DIFFERENTIAL = _differential_table()


@pytest.mark.parametrize("query, target, params", DIFFERENTIAL,
                         ids=[str(i) for i in range(len(DIFFERENTIAL))])
def test_both_functions_equal_the_exact_score(tier, query, target, params):
    expected = smith_waterman(query, target, **_ref_kwargs(params))
    assert tier.smith_waterman_score(query, target, **params) == expected
    assert tier.smith_waterman_farrar_score(query, target, **params) == expected


@pytest.mark.parametrize("gap_open, gap_extend", [(1, -1), (-1, 1), (2, 2), (3, -4), (-4, -1), (-1, -4)])
def test_affine_every_sign(tier, gap_open, gap_extend):
    rng = _rng("affine", gap_open, gap_extend)
    for n, m in [(1, 1), (9, 30), (64, 65), (40, 3)]:
        query, target = _str_over(rng, n, "acg"), _str_over(rng, m, "acg")
        for match, mismatch in [(2, -1), (1, 3), (-1, -2)]:
            expected = smith_waterman(query, target, match, mismatch,
                                      gap_open=gap_open, gap_extend=gap_extend)
            for function in (tier.smith_waterman_score, tier.smith_waterman_farrar_score):
                assert function(query, target, match_score=match, mismatch_score=mismatch,
                                gap_open_score=gap_open, gap_extend_score=gap_extend) == expected


def test_eight_bit_affine_never_wraps_from_minus_infinity(tier):
    # Short pairs run in 8-bit lanes; a gap state at -128 plus a negative
    # extend would wrap to a large positive score.
    for query, target in [("A", "B"), ("AB", "CD"), ("abcdefgh", "hgfedcba")]:
        for gap_open, gap_extend in [(-1, -7), (-7, -1), (-3, 5)]:
            assert tier.smith_waterman_score(
                query, target, match_score=1, mismatch_score=-7,
                gap_open_score=gap_open, gap_extend_score=gap_extend,
            ) == smith_waterman(query, target, 1, -7, gap_open=gap_open, gap_extend=gap_extend)


def _query_1024():
    rng = _rng("1024")
    return "".join(rng.choice("ACGT") for _ in range(1024))


@pytest.mark.parametrize("width", [None, 32])
@pytest.mark.parametrize("function", ["smith_waterman_score", "smith_waterman_farrar_score"])
def test_1024_query_with_a_run_of_vertical_gaps(tier, function, width):
    query = _query_1024()
    target = query[:31] + query[34:]
    # 1021 matched symbols and a gap of three.
    assert getattr(tier, function)(query, target, width=width) == 2039
    assert getattr(tier, function)(query, query, width=width) == 2048


@pytest.mark.parametrize("length", [1023, 1024, 1025])
def test_query_lengths_around_1024(tier, length):
    rng = _rng("around-1024", length)
    query = "".join(rng.choice("ACGT") for _ in range(length))
    start = rng.randrange(length - 200)
    target = "".join(c for c in query[start:start + 180] if rng.random() > 0.05)
    target = target[:60] + "".join(rng.choice("ACGT") for _ in range(10)) + target[60:]
    for match, mismatch, gap in [(2, -1, -1), (1, -2, -3), (3, 1, -1), (2, -1, 0)]:
        expected = smith_waterman(query, target, match, mismatch, gap)
        for width in (None, 32):
            assert tier.smith_waterman_score(query, target, match_score=match,
                                             mismatch_score=mismatch, gap_score=gap,
                                             width=width) == expected
            assert tier.smith_waterman_farrar_score(query, target, match_score=match,
                                                    mismatch_score=mismatch, gap_score=gap,
                                                    width=width) == expected
