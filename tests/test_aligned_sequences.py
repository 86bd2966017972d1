"""Aligned sequences rebuilt from a path in the caller's own kind of value:
bytes, str (any storage kind) or a tuple of the caller's very objects."""

import sys

import pytest

from conftest import require_hooks


@pytest.fixture
def hooks(tier):
    require_hooks(tier)
    return tier


def rebuild(m, query, target, spans, operations, width=0):
    return m._test_alignment_result_of(query, target, width, *spans, operations)


@pytest.mark.parametrize("query, target, spans, ops, expected", [
    (b"ACGT", b"AGT", (0, 4, 0, 3), "=D==", (b"ACGT", b"A-GT")),
    (b"", b"", (0, 0, 0, 0), "", (b"", b"")),
    ("abc", "", (0, 3, 0, 0), "DDD", ("abc", "---")),
    ("", "xy", (0, 0, 0, 2), "II", ("--", "xy")),
    # A local span starting at 2: the elements before it never appear.
    (b"GGACT", b"ACT", (2, 5, 0, 3), "===", (b"ACT", b"ACT")),
    (b"GGACTT", b"TTAXTT", (2, 6, 2, 6), "=XI=D", (b"AC-TT", b"AXTT-")),
    ("h\u00e9llo", "h\u00e9lo", (0, 5, 0, 4), "==D==", ("h\u00e9llo", "h\u00e9-lo")),
    ("a\U0001F600b", "a\U0001F600", (0, 3, 0, 2), "==D", ("a\U0001F600b", "a\U0001F600-")),
    ("\u0100\u0101", "\u0101", (1, 2, 0, 1), "=", ("\u0101", "\u0101")),
])
def test_kinds_come_back_whole(hooks, query, target, spans, ops, expected):
    r = rebuild(hooks, query, target, spans, ops)
    assert (r.aligned_query, r.aligned_target) == expected
    assert type(r.aligned_query) is type(expected[0])
    assert r.operations == ops
    assert (r.query_start, r.query_end, r.target_start, r.target_end) == spans


@pytest.mark.parametrize("width", [0, 16, 32, 64])
def test_tokens_of_every_width_give_the_same_text(hooks, width):
    r = rebuild(hooks, "z\u00e9\u20ac", "z\u20ac", (0, 3, 0, 2), "=D=", width)
    assert (r.aligned_query, r.aligned_target) == ("z\u00e9\u20ac", "z-\u20ac")
    b = rebuild(hooks, b"\x00\xff", b"\xff", (0, 2, 0, 1), "D=", width)
    assert (b.aligned_query, b.aligned_target) == (b"\x00\xff", b"-\xff")


def test_objects_are_the_callers_own_with_none_at_gaps(hooks):
    a, b, c = object(), ("t", 1), 3.5
    query, target = [a, b, c], (b, c)
    r = rebuild(hooks, query, target, (0, 3, 0, 2), "D==")
    assert r.aligned_query == (a, b, c)
    assert all(x is y for x, y in zip(r.aligned_query, (a, b, c)))
    assert r.aligned_target[0] is None
    assert r.aligned_target[1] is b and r.aligned_target[2] is c
    # b and c appear once in each aligned side, a once; the record holds
    # exactly those references.
    with_record = [sys.getrefcount(x) for x in (a, b, c)]
    del r
    after = [sys.getrefcount(x) for x in (a, b, c)]
    assert [w - n for w, n in zip(with_record, after)] == [1, 2, 2]


def test_str_against_list_reads_objects(hooks):
    r = rebuild(hooks, "ab", ["a", "b"], (0, 2, 0, 2), "==")
    assert r.aligned_query == ("a", "b") and r.aligned_target == ("a", "b")
    empty = rebuild(hooks, [], [1], (0, 0, 0, 1), "I")
    assert empty.aligned_query == (None,) and empty.aligned_target == (1,)
    assert rebuild(hooks, [], [], (0, 0, 0, 0), "").aligned_query == ()


def test_lone_surrogate_raises_the_decoder_error(hooks):
    with pytest.raises(UnicodeDecodeError):
        rebuild(hooks, "a\ud800", "a", (0, 2, 0, 1), "=D")
    with pytest.raises(UnicodeDecodeError):
        rebuild(hooks, "a", "\udfffa", (0, 1, 0, 1), "=")
    # Outside the span the surrogate is never read.
    assert rebuild(hooks, "a", "\udfffa", (0, 1, 1, 2), "=").aligned_target == "a"


@pytest.mark.parametrize("spans, ops", [
    ((0, 5, 0, 3), "====="),   # query span past the end
    ((2, 4, 0, 3), "==="),     # operations use more query than the span
    ((0, 4, 0, 3), "=D=="[:3]),  # fewer
    ((0, 4, 1, 4), "=D=="),    # target span past the end
    ((3, 2, 0, 0), ""),        # start after end
])
def test_paths_that_do_not_fit_are_refused(hooks, spans, ops):
    for query, target in ((b"ACGT", b"AGT"), ("ACGT", "AGT"), (list("ACGT"), list("AGT"))):
        with pytest.raises(RuntimeError, match="does not fit"):
            rebuild(hooks, query, target, spans, ops)
