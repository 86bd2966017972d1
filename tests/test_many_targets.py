"""One query against many targets: `smith_waterman_scores`,
`smith_waterman_farrar_scores`, `needleman_wunsch_scores` and
`smith_waterman_top_k`.  Every entry must equal the single-pair function of
that target, whichever route (one shared channel and width when no gap
score is positive, otherwise target by target) scored it."""

import random

import numpy as np
import pytest

from agreement import lane_counts
from kinds import _rendered
from reference import needleman_wunsch, smith_waterman

TARGETS_MSG = "targets must be a sequence of target sequences"
NARROWER = "width cannot be narrower than the automatically selected kernel width"
BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
CHANNEL = "Farrar token channel supports at most 256 distinct symbols"
MIXED = "bytes and str inputs cannot be aligned directly against each other"

# (many-target function, its single-pair function)
FAMILIES = [
    ("smith_waterman_scores", "smith_waterman_score"),
    ("smith_waterman_farrar_scores", "smith_waterman_farrar_score"),
    ("needleman_wunsch_scores", "needleman_wunsch_score"),
]
SCORE_FUNCTIONS = [many for many, _ in FAMILIES]

# (match, mismatch, gap, open, extend): linear and affine, every sign.
GAPS = [
    (2, -1, -1, None, None),
    (2, -1, 0, None, None),
    (2, -1, 1, None, None),
    (3, 1, -2, None, None),
    (2, -1, -1, -3, None),
    (2, -1, -1, -5, -1),
    (1, -2, -1, -2, 0),
    (2, -1, -1, -5, 1),
    (2, -1, -1, 1, -1),
    (2, 2, -1, -4, -2),
]
WIDTHS = [None, 16, 32, 64]
KINDS = ["bytes", "1-byte str", "2-byte str", "4-byte str", "list of ints",
         "tuple of objects"]


def _rng(*seed):
    return random.Random(repr(seed))


def is_portable(tier):
    return tier.__name__.endswith("_tierd")


def per_target_only(tier):
    """The tiers without the batch route (_tierb, _tierd) score every target
    as a pair of its own, with its own channel and kernel width."""
    return tier.__name__.endswith(("_tierb", "_tierd"))


def batch_route(tier, gap, gap_open, gap_extend):
    o = gap if gap_open is None else gap_open
    e = o if gap_extend is None else gap_extend
    return not per_target_only(tier) and o <= 0 and e <= 0


def _kw(match, mismatch, gap, gap_open, gap_extend, width):
    return dict(match_score=match, mismatch_score=mismatch, gap_score=gap,
                gap_open_score=gap_open, gap_extend_score=gap_extend, width=width)


def check_against_pairs(tier, many, one, query, targets, kw):
    """Each entry is the single-pair score.  Where a pair alone refuses an
    explicit width below the str floor, the shared-width route has no such
    floor and must give the pair's automatic-width score."""
    single = getattr(tier, one)
    expected, refused = [], False
    for t in targets:
        try:
            expected.append(single(query, t, **kw))
        except ValueError as exc:
            assert str(exc) == NARROWER
            refused = True
            expected.append(single(query, t, **dict(kw, width=None)))
    fn = getattr(tier, many)
    if refused and not batch_route(tier, kw["gap_score"], kw["gap_open_score"],
                                   kw["gap_extend_score"]):
        with pytest.raises(ValueError, match=NARROWER):
            fn(query, targets, **kw)
        return
    got = fn(query, targets, **kw)
    assert isinstance(got, np.ndarray) and got.dtype == np.int64 and got.shape == (len(targets),)
    assert got.tolist() == expected


@pytest.mark.parametrize("many,one", FAMILIES)
def test_every_entry_is_the_pair_score(tier, many, one):
    lanes = lane_counts(tier)
    qlens = sorted({n + d for n in lanes for d in (-1, 0, 1) if n + d > 0} | {1})
    for g in GAPS:
        rng = _rng(many, g)
        for width in WIDTHS * 3:
            kind = rng.choice(KINDS)
            qlen = rng.choice(qlens)
            base_q = [rng.randrange(4) for _ in range(qlen)]
            # short targets, an empty one and one long target among them
            lens = [rng.randrange(1, 12) for _ in range(5)] + [0, rng.randrange(80, 140)]
            rng.shuffle(lens)
            bases = [[rng.randrange(4) for _ in range(n)] for n in lens]
            query = _rendered(base_q)[kind]
            targets = [_rendered(b)[kind] for b in bases]
            check_against_pairs(tier, many, one, query, targets, _kw(*g, width))


@pytest.mark.parametrize("many,one", FAMILIES)
def test_batches_of_more_targets_than_lanes(tier, many, one):
    """Enough targets of ragged lengths to fill the kernel's lanes several
    times over (the batch loops then score whole groups at once), with empty
    targets, a one-symbol straggler and a query symbol in no target."""
    count = 2 * max(lane_counts(tier)) + 3
    cases = list(GAPS) + [(1, -1, -1, None, None), (1, -1, -1, -2, None)]
    for g in cases:
        rng = _rng("groups", many, g)
        for width in WIDTHS:
            qlen = rng.choice([24, 41])
            base_q = [rng.randrange(4) for _ in range(qlen)]
            base_q[qlen // 2] = 5
            lens = [rng.randrange(qlen // 2, 2 * qlen) for _ in range(count)]
            lens[3], lens[-1] = 0, 1
            bases = [[rng.randrange(4) for _ in range(n)] for n in lens]
            kind = rng.choice(["bytes", "2-byte str", "list of ints"])
            query = _rendered(base_q)[kind]
            targets = [_rendered(b)[kind] for b in bases]
            check_against_pairs(tier, many, one, query, targets, _kw(*g, width))
        # 8-bit lanes at the automatic width
        if g[:3] == (1, -1, -1):
            query = bytes(rng.choice(b"ACG") for _ in range(24)) + b"T"
            targets = [bytes(rng.choice(b"ACG") for _ in range(rng.randrange(12, 38)))
                       for _ in range(count)]
            check_against_pairs(tier, many, one, query, targets, _kw(*g, None))


@pytest.mark.parametrize("many,one", FAMILIES)
def test_scores_match_the_plain_recurrence(tier, many, one):
    ref = needleman_wunsch if many.startswith("needleman") else smith_waterman
    rng = _rng("ref", many)
    for match, mismatch, gap, o, e in GAPS:
        query = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(1, 40)))
        targets = [bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 40)))
                   for _ in range(6)]
        got = getattr(tier, many)(query, targets, **_kw(match, mismatch, gap, o, e, None))
        assert got.tolist() == [ref(query, t, match, mismatch, gap, o, e) for t in targets]


@pytest.mark.parametrize("gap", [-1, 1])
@pytest.mark.parametrize("many", SCORE_FUNCTIONS)
def test_empty_and_odd_target_sequences(tier, many, gap):
    fn = getattr(tier, many)
    empty = fn(b"ACGT", [], gap_score=gap)
    assert empty.dtype == np.int64 and empty.shape == (0,)
    assert tier.smith_waterman_top_k(b"ACGT", [], gap_score=gap) == []
    with pytest.raises(TypeError, match=f"^{TARGETS_MSG}$"):
        fn(b"ACGT", 5, gap_score=gap)
    with pytest.raises(TypeError, match=f"^{TARGETS_MSG}$"):
        tier.smith_waterman_top_k(b"ACGT", 5, gap_score=gap)
    # a str is a sequence of one-character targets
    assert fn("ACG", "AXG", gap_score=gap).tolist() == fn("ACG", ["A", "X", "G"],
                                                          gap_score=gap).tolist()
    # a tuple and a generator read the same targets as the list
    targets = [b"AC", b"", b"GGT"]
    want = fn(b"ACGT", targets, gap_score=gap).tolist()
    assert fn(b"ACGT", tuple(targets), gap_score=gap).tolist() == want
    assert fn(b"ACGT", (t for t in targets), gap_score=gap).tolist() == want


def test_per_target_route_never_looks_at_the_query_without_targets(tier):
    assert tier.needleman_wunsch_scores(5, [], gap_score=1).shape == (0,)
    assert tier.smith_waterman_top_k(5, [], gap_score=1) == []


def test_mixed_bytes_and_str_targets(tier):
    if per_target_only(tier):
        # target by target: the str target is refused like the pair
        with pytest.raises(TypeError, match=MIXED):
            tier.needleman_wunsch_scores(b"AC", [b"AC", "AC"])
    else:
        # one channel of objects: byte values never equal characters
        assert tier.needleman_wunsch_scores(b"AC", [b"AC", "AC"]).tolist() == [4, -2]
        assert tier.smith_waterman_scores(b"AC", [b"AC", "AC"]).tolist() == [4, 0]
        with pytest.raises(TypeError, match=MIXED):
            tier.smith_waterman_scores(b"AC", ["AC", "CA"])
    for many in SCORE_FUNCTIONS:
        with pytest.raises(TypeError, match=MIXED):
            getattr(tier, many)(b"AC", [b"AC", "AC"], gap_score=1)


def test_channel_limit_is_over_the_whole_batch(tier):
    # 129 + 127 symbols in the first pair, 130 in the second: 257 together
    query = "".join(chr(0x100 + i) for i in range(129))
    targets = ["".join(chr(0x100 + i) for i in range(129, 256)), chr(0x200) + query[:5]]
    for many, one in FAMILIES:
        fn = getattr(tier, many)
        if per_target_only(tier):
            assert fn(query, targets).tolist() == [getattr(tier, one)(query, t) for t in targets]
        else:
            with pytest.raises(ValueError, match=f"^{CHANNEL}$"):
                fn(query, targets)
        assert fn(query, targets, gap_score=1).tolist() == [
            getattr(tier, one)(query, t, gap_score=1) for t in targets]


TOP_K_TARGETS = ["a" * 5, "a" * 3, "a" * 9, "a"]


@pytest.mark.parametrize("k,want", [
    (2, [(0, 5), (2, 9)]),
    (4, [(0, 5), (1, 3), (2, 9), (3, 1)]),
    (9, [(0, 5), (1, 3), (2, 9), (3, 1)]),
    (0, []),
    (1, [(2, 9)]),
])
def test_top_k(tier, k, want):
    kw = dict(k=k, match_score=1, mismatch_score=-1, gap_score=-1)
    got = tier.smith_waterman_top_k("a" * 9, TOP_K_TARGETS, **kw)
    assert got == [(TOP_K_TARGETS[i], s, i) for i, s in want]
    # the tuples hold the caller's own objects
    assert all(entry[0] is TOP_K_TARGETS[entry[2]] for entry in got)
    assert tier.smith_waterman_top_k("a" * 9, iter(TOP_K_TARGETS), **kw) == got


def test_top_k_scores_are_smith_waterman_scores(tier):
    rng = _rng("topk")
    for g in GAPS:
        query = bytes(rng.choice(b"AC") for _ in range(20))
        targets = [bytes(rng.choice(b"AC") for _ in range(rng.randrange(0, 25)))
                   for _ in range(12)]
        kw = _kw(*g, None)
        scores = tier.smith_waterman_scores(query, targets, **kw).tolist()
        got = tier.smith_waterman_top_k(query, targets, k=4, **kw)
        assert [(t, s) for t, s, _ in got] == [(targets[i], scores[i]) for _, _, i in got]
        kept = sorted(s for _, s, _ in got)
        assert kept == sorted(scores)[-4:]
        assert min(kept) == got[0][1]
        assert tier.smith_waterman_top_k(query, iter(targets), k=4, **kw) == got


@pytest.mark.parametrize("gap", [-1, 1])
def test_argument_errors(tier, gap):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tier.smith_waterman_top_k("a", ["a"], k=-1)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tier.smith_waterman_top_k("a", ["a"], k=2.0)
    # an unusable targets is reported before any other argument
    with pytest.raises(TypeError, match=f"^{TARGETS_MSG}$"):
        tier.smith_waterman_top_k("a", 5, width=-8)
    for name in SCORE_FUNCTIONS + ["smith_waterman_top_k"]:
        fn = getattr(tier, name)
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            fn("a", ["a"], gap_score=gap, width=-8)
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            fn("a", ["a"], gap_score=gap, gap_open_score=1.5)
        with pytest.raises(ValueError, match=f"^{BAD_WIDTH}$"):
            fn("a", ["a"], gap_score=gap, width=12)


class ClearsOnHash:
    """A symbol whose hash empties the targets list it lives in."""

    def __init__(self, owner):
        self.owner = owner

    def __hash__(self):
        self.owner.clear()
        return 7

    def __eq__(self, other):
        return self is other


@pytest.mark.parametrize("gap", [-1, 1, (-3, -1)])
@pytest.mark.parametrize("name", SCORE_FUNCTIONS + ["smith_waterman_top_k"])
def test_targets_cleared_while_scoring(tier, name, gap):
    o, e = gap if isinstance(gap, tuple) else (gap, gap)
    targets = []
    targets.extend([[ClearsOnHash(targets), 1, 2], [1, 2, 3], (2, 1), [ClearsOnHash(targets)]])
    n = len(targets)
    got = getattr(tier, name)([1, 2, 3], targets, gap_open_score=o, gap_extend_score=e)
    if name == "smith_waterman_top_k":
        assert sorted(i for _, _, i in got) == list(range(n))
    else:
        assert len(got) == n


@pytest.mark.parametrize("gap", [-1, 1, (-3, -1)])
def test_per_target_width_check_waits_for_a_target(tier, gap):
    """Target by target, the width argument is checked when a pair is
    encoded: with no target even width=7 passes, the first target fails."""
    o, e = gap if isinstance(gap, tuple) else (gap, gap)
    if batch_route(tier, gap if isinstance(gap, int) else -1, o, e):
        pytest.skip("the shared-width route checks the width before any target")
    kw = dict(gap_open_score=o, gap_extend_score=e, width=7)
    for name in SCORE_FUNCTIONS:
        assert getattr(tier, name)(b"AC", [], **kw).shape == (0,)
        with pytest.raises(ValueError, match=f"^{BAD_WIDTH}$"):
            getattr(tier, name)(b"AC", [b"AC"], **kw)
    assert tier.smith_waterman_top_k(b"AC", [], k=2, **kw) == []
    with pytest.raises(ValueError, match=f"^{BAD_WIDTH}$"):
        tier.smith_waterman_top_k(b"AC", [b"AC"], k=2, **kw)


def test_a_bytes_query_fails_at_the_first_str_target(tier):
    if not per_target_only(tier):
        pytest.skip("one channel over every target: objects of both kinds mix")
    for name in SCORE_FUNCTIONS + ["smith_waterman_top_k"]:
        for gaps in [dict(), dict(gap_open_score=-3, gap_extend_score=-1)]:
            with pytest.raises(TypeError, match=MIXED):
                getattr(tier, name)(b"AC", [b"AC", [1, 2], "AC", 5], **gaps)


def test_every_pair_has_its_own_channel(tier):
    """Over 256 distinct characters in all, at most 256 in each pair: scored
    with every gap, since each pair builds its own channel."""
    if not per_target_only(tier):
        pytest.skip("one channel over every target when no gap score is positive")
    rng = _rng("channels")
    query = "".join(chr(0x100 + i) for i in range(100))
    # 40 characters of its own in each target, and a piece of the query
    targets = []
    for i in range(8):
        own = [chr(0x200 + 40 * i + c) for c in range(40)]
        start = rng.randrange(100)
        symbols = own + list(query[start:start + rng.randrange(1, 30)])
        rng.shuffle(symbols)
        targets.append("".join(symbols))
    assert len(set("".join(targets)) | set(query)) > 256
    for g in GAPS:
        for many, one in FAMILIES:
            kw = _kw(*g, None)
            assert getattr(tier, many)(query, targets, **kw).tolist() == [
                getattr(tier, one)(query, t, **kw) for t in targets], (many, g)
        kw = _kw(*g, None)
        got = tier.smith_waterman_top_k(query, targets, k=3, **kw)
        scores = tier.smith_waterman_scores(query, targets, **kw).tolist()
        assert [(t, s) for t, s, _ in got] == [(targets[i], scores[i]) for _, _, i in got]


def test_linear_gaps_take_no_channel(tier):
    """300 distinct characters in one pair: linear gaps of the local and
    global scores run over the pair's own tokens; the Farrar function and
    affine gaps need the 256-symbol channel."""
    if not is_portable(tier):
        pytest.skip("the channel serves every gap of at most 0")
    rng = _rng("300")
    query = "".join(chr(0x400 + i) for i in range(300))
    targets = ["".join(rng.sample(query, 40)), query[::-1][:90], ""]
    for gap in (-2, -1, 0, 1):
        kw = dict(match_score=3, mismatch_score=-1, gap_score=gap)
        assert tier.smith_waterman_scores(query, targets, **kw).tolist() == [
            smith_waterman(query, t, 3, -1, gap) for t in targets]
        assert tier.needleman_wunsch_scores(query, targets, **kw).tolist() == [
            needleman_wunsch(query, t, 3, -1, gap) for t in targets]
        got = tier.smith_waterman_top_k(query, targets, k=5, **kw)
        assert [i for _, _, i in got] == [0, 1, 2]
        with pytest.raises(ValueError, match=f"^{CHANNEL}$"):
            tier.smith_waterman_farrar_scores(query, targets, **kw)
    with pytest.raises(ValueError, match=f"^{CHANNEL}$"):
        tier.smith_waterman_scores(query, targets, gap_open_score=-3, gap_extend_score=-1)
