"""Kernel lanes chosen from the score itself: the local kernels first run on
narrow lanes with an overflow check and move up a width when it fails, the
global ones on the lanes a tight bound allows, and the local affine kernel
carries vertical gaps across lanes in closed form.  None of it may change a
score, an error or the widths a caller may ask for: pairs whose score sits
just below and just above each lane limit, for every sign of every
parameter and every `width`, against tests/reference.py.

Scaling all four scores by c scales every alignment score by c, so one
small reference computation gives the exact score at any scale."""

import random

import pytest

from reference import needleman_wunsch, smith_waterman

NARROWER = "width cannot be narrower than the automatically selected kernel width"
LIMITS = (127, 32767, 2**31 - 1)
WIDTHS = (None, 8, 16, 32, 64)
FUNCTIONS = ("smith_waterman_score", "smith_waterman_farrar_score", "needleman_wunsch_score")

# (match, mismatch, gap_open, gap_extend): linear and affine, extend above
# and below open, zero and positive gaps, positive mismatch, negative match.
SIGNS = [(2, -1, -1, -1), (2, -3, -3, -3), (2, 1, -2, -2), (2, -1, 0, 0), (2, -1, -5, -1),
         (2, -1, -1, -5), (3, -1, -11, -1), (2, -2, 1, -1), (2, -2, -1, 1), (2, -1, 2, 2),
         (-1, -2, -1, -1)]


def _automatic_width(bound):
    for width in (8, 16, 32):
        if bound <= 2 ** (width - 1) - 1:
            return width
    return 64


def _related(rng, core_len, left, right, alphabet=b"ACGT"):
    """A pair sharing a mutated core, so local scores grow with its length."""
    core = bytes(rng.choice(alphabet) for _ in range(core_len))
    other = bytes(c if rng.random() > 0.1 else rng.choice(alphabet) for c in core)
    pad = lambda k: bytes(rng.choice(alphabet) for _ in range(k))  # noqa: E731
    return pad(left) + core + pad(right), pad(right) + other + pad(left)


def _reference(fn, q, t, params):
    match, mismatch, o, x = params
    dp = needleman_wunsch if fn == "needleman_wunsch_score" else smith_waterman
    return dp(q, t, match, mismatch, gap_open=o, gap_extend=x)


def _check(tier, fn, q, t, params, expected):
    match, mismatch, o, x = params
    bound = (len(q) + len(t)) * max(map(abs, params))
    auto = _automatic_width(bound)
    for width in WIDTHS:
        call = lambda: getattr(tier, fn)(  # noqa: E731
            q, t, match_score=match, mismatch_score=mismatch, gap_open_score=o,
            gap_extend_score=x, width=width)
        if width is not None and width < auto:
            with pytest.raises(ValueError, match=NARROWER):
                call()
        else:
            assert call() == expected, (fn, params, width)


@pytest.mark.parametrize("params", SIGNS, ids=str)
@pytest.mark.parametrize("fn", FUNCTIONS)
def test_scores_at_each_lane_limit(tier, fn, params):
    """Scale the scores so that the pair's score lands just inside and just
    outside 8, 16 and 32 bits (negative global scores too)."""
    rng = random.Random(repr((fn, params)))
    q, t = _related(rng, 30, 6, 9)
    if fn == "needleman_wunsch_score" and params[0] < 0:
        t = t + t  # a long gap: a clearly negative global score
    base = _reference(fn, q, t, params)
    if base == 0:
        return
    for limit in LIMITS:
        for c in {limit // abs(base), limit // abs(base) + 1, (limit + 1) // abs(base) + 1}:
            scaled = tuple(c * v for v in params)
            if (len(q) + len(t)) * max(map(abs, scaled)) > 2**63 - 1:
                continue
            _check(tier, fn, q, t, scaled, c * base)


@pytest.mark.parametrize("params", [(1, -3, -3, -3), (1, -2, -5, -1), (1, -2, -1, -4),
                                    (1, 1, -3, -3), (1, -1, 0, 0)], ids=str)
def test_many_columns_around_eight_bits(tier, params):
    """Unscaled pairs whose local score crosses 127 at different columns:
    the checked 8-bit run must either finish exactly or hand over."""
    rng = random.Random(repr(params))
    for core in (110, 124, 127, 128, 131, 170):
        q, t = _related(rng, core, 20, 40)
        for fn in ("smith_waterman_score", "smith_waterman_farrar_score"):
            _check(tier, fn, q, t, params, _reference(fn, q, t, params))


@pytest.mark.parametrize("gaps", [(-5, -1), (-11, -1), (-1, -3), (-2, -2)], ids=str)
def test_vertical_gaps_across_lanes(tier, gaps):
    """Similar sequences with long gaps, at lengths around the lane counts:
    the closed-form carry of the local affine kernel must equal Gotoh."""
    rng = random.Random(repr(gaps))
    protein = b"ACDEFGHIKLMNPQRSTVWY"
    for n in (1, 7, 8, 9, 31, 33, 63, 64, 65, 129, 257):
        a = bytes(rng.choice(protein) for _ in range(n))
        cut = rng.randrange(n + 1)
        b = a[:cut] + bytes(rng.choice(protein) for _ in range(rng.randrange(1, 40))) + a[cut:]
        for q, t in ((a, b), (b, a)):
            for match in (1, 4, 20):
                params = (match, -1, *gaps)
                for fn in ("smith_waterman_score", "needleman_wunsch_score"):
                    got = getattr(tier, fn)(q, t, match_score=match, mismatch_score=-1,
                                            gap_open_score=gaps[0], gap_extend_score=gaps[1])
                    assert got == _reference(fn, q, t, params), (fn, n, params)
