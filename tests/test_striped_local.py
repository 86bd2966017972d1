"""Local (Smith-Waterman) scores of one pair through the striped kernels,
compared with the plain dynamic program at the lengths and widths where
striped code breaks: lanes - 1, lanes, lanes + 1 and 2 x lanes + 1 for the
lane counts 64, 32, 16 and 8 of the four kernel widths."""

import random

import pytest

from reference import smith_waterman

FUNCTIONS = ("smith_waterman_score", "smith_waterman_farrar_score")
WIDTHS = (None, 8, 16, 32, 64)
NARROWER = "width cannot be narrower than the automatically selected kernel width"
BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
QUERY_LENGTHS = sorted({n for lanes in (64, 32, 16, 8) for n in (1, lanes - 1, lanes, lanes + 1, 2 * lanes + 1)})


def automatic_width(bound):
    for width in (8, 16, 32):
        if bound <= 2 ** (width - 1) - 1:
            return width
    return 64


def as_kind(symbols, kind):
    """The same symbol string as bytes, str of each storage kind, a str
    subclass, or a list of objects."""
    if kind == "bytes":
        return bytes(ord(c) for c in symbols)
    if kind == "str1":
        return symbols
    if kind == "str2":
        return "".join(chr(0x3B1 + ord(c) - 65) for c in symbols) + ("\u0100" if not symbols else "")
    if kind == "str4":
        return "".join(chr(0x1F600 + ord(c) - 65) for c in symbols)
    if kind == "strsub":
        return type("S", (str,), {})(symbols)
    return [("sym", c) for c in symbols]


KINDS = ("bytes", "str1", "str2", "str4", "strsub", "list")


def str_floor(*values):
    kinds = [1 if max(map(ord, v), default=0) < 256 else 2 if max(map(ord, v)) < 65536 else 4
             for v in values if isinstance(v, str)]
    return 8 * max(kinds, default=0)


def check_all_widths(tier, q, t, match, mismatch, gap, expected):
    """Both functions at every width: the score where the width holds the
    bound, the documented ValueError where it does not."""
    bound = (len(q) + len(t)) * max(abs(match), abs(mismatch), abs(gap))
    auto = automatic_width(bound)
    for name in FUNCTIONS:
        fn = getattr(tier, name)
        for width in WIDTHS:
            kwargs = dict(match_score=match, mismatch_score=mismatch, gap_score=gap, width=width)
            floor = str_floor(q, t) if name == "smith_waterman_score" and width else 0
            if width is not None and (width < auto or width < floor):
                with pytest.raises(ValueError, match=NARROWER):
                    fn(q, t, **kwargs)
            else:
                assert fn(q, t, **kwargs) == expected, (name, width, len(q), len(t))


def random_symbols(rng, n, alphabet):
    return "".join(rng.choice("ABCDEFGH"[:alphabet]) for _ in range(n))


PARAMS = [(m, x, g) for m in (1, 2, 3) for x in range(-3, 3) for g in range(-3, 1)]


@pytest.mark.parametrize("match, mismatch, gap", PARAMS)
def test_differential_table(tier, match, mismatch, gap):
    rng = random.Random(match * 100 + mismatch * 10 + gap)
    top = max(match, abs(mismatch), abs(gap))
    for i, n in enumerate(QUERY_LENGTHS):
        kind = KINDS[i % len(KINDS)]
        # One target short enough for 8-bit lanes where the bound allows it,
        # one longer than the query.
        short = max(1, min(2 * n + 1, 127 // top - n))
        for m in (short, n + 5):
            alphabet = 1 + (i + m) % 4
            qs, ts = random_symbols(rng, n, alphabet), random_symbols(rng, m, alphabet)
            if i % 3 == 0:
                ts = ts[: m // 2] + qs[: n // 2] + ts[m // 2 :]  # a shared stretch
            expected = smith_waterman(qs, ts, match, mismatch, gap)
            check_all_widths(tier, as_kind(qs, kind), as_kind(ts, kind), match, mismatch, gap,
                             expected)


@pytest.mark.parametrize("n", [63, 64, 65, 127, 128, 129, 255, 256, 257, 1023, 1024, 1025])
def test_long_queries_random(tier, n):
    rng = random.Random(n)
    for match, mismatch, gap in [(2, -1, -1), (1, -2, 0), (3, 1, -2)]:
        qs = random_symbols(rng, n, 4)
        ts = random_symbols(rng, 40, 4) + qs[n // 3 : n // 3 + 30] + random_symbols(rng, 20, 4)
        expected = smith_waterman(qs, ts, match, mismatch, gap)
        for name in FUNCTIONS:
            for width in (None, 16, 32, 64):
                got = getattr(tier, name)(qs.encode(), ts.encode(), match_score=match,
                                          mismatch_score=mismatch, gap_score=gap, width=width)
                assert got == expected, (name, width, n)


@pytest.mark.parametrize(
    "q, t, kwargs, expected",
    [
        (b"ACGT", b"TTACGTTT", {}, 8),
        ("ACGT", "TTACGTTT", {}, 8),
        (b"", b"ACGT", {}, 0),
        (b"ACGT", b"", {}, 0),
        ("", "", {}, 0),
        ([], [1, 2], {}, 0),
        ("abc", "abc", {}, 6),
        (b"ACGT", b"ACGA", {}, 6),
        (b"AB", b"CD", {}, 0),
        # 1, 1.0 and True are one symbol.
        ([1, 2, 3], [True, 2.0, 3], {}, 6),
        ("\U0001F600\U0001F601", "x\U0001F600\U0001F601y", {}, 4),
        # A substitution score above the match score, and negative matches.
        (b"AB", b"BA", {"match_score": 1, "mismatch_score": 2}, 4),
        (b"AAB", b"AAC", {"match_score": -1, "mismatch_score": 3, "gap_score": -1}, 3),
        (b"ACGT", b"AGT", {"gap_score": 0}, 6),
        (b"ACGT", b"ACGT", {"match_score": -1, "mismatch_score": -1, "gap_score": -1}, 0),
        # gap_open_score alone sets a linear gap (extend follows open).
        (b"AAAATTTTAAAA", b"AAAAAAAA", {"gap_open_score": -3}, 8),  # 12 with gap -1
        (b"AAAATTTTAAAA", b"AAAAAAAA", {"gap_open_score": -3, "gap_extend_score": -3}, 8),
    ],
)
def test_examples(tier, q, t, kwargs, expected):
    gap = kwargs.get("gap_open_score", kwargs.get("gap_score", -1))
    ref = smith_waterman(q, t, kwargs.get("match_score", 2), kwargs.get("mismatch_score", -1), gap)
    assert ref == expected
    for name in FUNCTIONS:
        assert getattr(tier, name)(q, t, **kwargs) == expected, name
        assert getattr(tier, name)(query=q, target=t, **kwargs) == expected, name


def test_positive_mismatch_with_padding_lanes_is_exact(tier):
    # One query symbol leaves 63, 31, 15 or 7 padding lanes; they must not
    # carry the positive mismatch score along the diagonal.
    for name in FUNCTIONS:
        for width in WIDTHS:
            assert getattr(tier, name)(b"A", b"A" * 40, mismatch_score=1, width=width) == 2


@pytest.mark.parametrize(
    "n, m, score",
    [
        (60, 67, 1),  # bound 127: the widest 8-bit pair
        (64, 64, 1),  # bound 128: the narrowest 16-bit one
        (3, 4, 4681),  # bound 32767
        (4, 4, 4096),  # bound 32768
        (1, 1, 2**30 - 1),  # bound 2^31 - 2
        (1, 1, 2**30),  # bound 2^31
        (3, 5, 2**59),  # bound 2^62
    ],
)
def test_scores_at_the_width_edges(tier, n, m, score):
    rng = random.Random(n * m)
    qs, ts = random_symbols(rng, n, 2), random_symbols(rng, m, 2)
    for match, mismatch, gap in [(score, -score, -score), (score, -1, -score), (1, -score, 0)]:
        expected = smith_waterman(qs, ts, match, mismatch, gap)
        check_all_widths(tier, qs.encode(), ts.encode(), match, mismatch, gap, expected)


def test_score_bound_overflow(tier):
    for name in FUNCTIONS:
        with pytest.raises(OverflowError, match="alignment score bound exceeds the 64-bit kernel capacity"):
            getattr(tier, name)(b"ACGT", b"ACGA", match_score=2**62)


def test_width_messages(tier):
    sw, farrar = tier.smith_waterman_score, tier.smith_waterman_farrar_score
    # A width below the str floor is refused by smith_waterman_score only.
    # The portable tier encodes every linear pair as tokens, whose own width
    # rules come first there.
    portable = tier.__name__.endswith("_tierd")
    with pytest.raises(ValueError, match=BAD_WIDTH if portable else NARROWER):
        sw("abc", "abd", width=4)
    with pytest.raises(ValueError, match=BAD_WIDTH):
        farrar("abc", "abd", width=4)
    for fn in (sw, farrar):
        with pytest.raises(ValueError, match=BAD_WIDTH):
            fn("abc", "abd", width=12)
        with pytest.raises(ValueError, match=BAD_WIDTH):
            fn(b"abc", b"abd", width=7)
        for bad in (-1, 2**32, 1.5):
            with pytest.raises(RuntimeError, match="std::bad_cast"):
                fn(b"abc", b"abd", width=bad)
        with pytest.raises(RuntimeError, match="std::bad_cast"):
            fn(b"abc", b"abd", gap_open_score=1.0)
        with pytest.raises(TypeError):
            fn(b"abc", b"abd", match_score=1.5)
        assert fn(b"abc", b"abd", width=0) == 4
    # 2-byte str with width 8: the floor only applies to smith_waterman_score.
    with pytest.raises(ValueError, match=NARROWER):
        sw("\u03b1\u03b2", "\u03b1\u03b2\u03b3", width=8)
    assert farrar("\u03b1\u03b2", "\u03b1\u03b2\u03b3", width=8) == 4
    assert sw("\u03b1\u03b2", "\u03b1\u03b2\u03b3") == 4
    assert sw("\u03b1\u03b2", "\u03b1\u03b2\u03b3", width=16) == 4
    # The floor is checked before the inputs are read.
    if portable:
        with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned directly"):
            sw(b"abc", "ab\u0101", width=8)
    else:
        with pytest.raises(ValueError, match=NARROWER):
            sw(b"abc", "ab\u0101", width=8)
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned directly against each other"):
        farrar(b"abc", "ab\u0101", width=8)


def test_input_errors(tier):
    many = [("s", i) for i in range(257)]
    wide = "".join(map(chr, range(200, 457)))
    for name in FUNCTIONS:
        fn = getattr(tier, name)
        if name == "smith_waterman_score" and tier.__name__.endswith("_tierd"):
            # Linear gaps never use the symbol channel on the portable tier.
            assert fn(many, many[:1]) == 2 and fn(wide, "a") == 0
            assert fn(wide, wide[100:140]) == smith_waterman(wide, wide[100:140])
            with pytest.raises(ValueError, match="Farrar token channel supports at most 256 distinct symbols"):
                fn(many, many[:1], gap_open_score=-3, gap_extend_score=-1)
        else:
            with pytest.raises(ValueError, match="Farrar token channel supports at most 256 distinct symbols"):
                fn(many, many[:1])
            with pytest.raises(ValueError, match="Farrar token channel supports at most 256 distinct symbols"):
                fn(wide, "a")
        assert fn(many[:256], many[:256][::-1]) == 2
        with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned directly against each other"):
            fn(b"abc", "abc")
        with pytest.raises(TypeError, match="query must be bytes, str, or a sequence of immutable hashable objects"):
            fn(5, b"abc")
        with pytest.raises(TypeError, match="target must be bytes, str, or a sequence of immutable hashable objects"):
            fn(b"abc", 3.5)
        with pytest.raises(TypeError):
            fn(b"abc", None)  # refused by the binding layer
        with pytest.raises(TypeError):
            fn([[1], [2]], [[1]])  # unhashable items


def test_signature(tier):
    for name in FUNCTIONS:
        doc = getattr(tier, name).__doc__
        assert doc.startswith(
            f"{name}(query: object | None, target: object | None, *, match_score: int = 2, mismatch_score: int = -1, "
            "gap_score: int = -1, gap_open_score: object | None = None, "
            "gap_extend_score: object | None = None, width: object | None = None) -> int"
        ), doc
        with pytest.raises(TypeError):
            getattr(tier, name)(b"a", b"b", 2)  # scores are keyword-only
