"""Buffers that outlive a call: the one-pair scores rebuild a per-thread
pair and kernel state in place, and the tiers without the shared-channel
batch route score an all-bytes target list in one pass.  Whatever an
earlier call left behind (a longer query, another alphabet, another kernel
width, a closed-form answer, an error half-way) must never show in a later
score, and the one-pass road must give the per-pair scores and errors."""

import random
import threading

import pytest

from kinds import _rendered
from reference import needleman_wunsch, smith_waterman

NARROWER = "width cannot be narrower than the automatically selected kernel width"
CHANNEL = "Farrar token channel supports at most 256 distinct symbols"
MIXED = "bytes and str inputs cannot be aligned directly against each other"

PAIR_FUNCTIONS = [("smith_waterman_score", smith_waterman),
                  ("smith_waterman_farrar_score", smith_waterman),
                  ("needleman_wunsch_score", needleman_wunsch)]
# (match, mismatch, gap, open, extend): linear and affine, the last one a
# closed form (equal substitution scores).
MODELS = [(2, -1, -1, None, None), (3, -2, -1, -5, -1), (1, -1, 0, None, None),
          (2, 2, -1, None, None)]
KINDS = ["bytes", "1-byte str", "2-byte str", "4-byte str", "list of ints"]


def _kw(match, mismatch, gap, o, e, width=None):
    return dict(match_score=match, mismatch_score=mismatch, gap_score=gap,
                gap_open_score=o, gap_extend_score=e, width=width)


@pytest.mark.parametrize("name,ref", PAIR_FUNCTIONS)
def test_calls_of_changing_shape_share_nothing(tier, name, ref):
    """Long, short, empty, wide and narrow pairs of every kind one after the
    other on one thread, with an error between some of them."""
    fn = getattr(tier, name)
    rng = random.Random(name)
    lengths = [200, 3, 0, 129, 1, 65, 260, 17, 0, 40]
    for step in range(40):
        kind = rng.choice(KINDS)
        alphabet = rng.choice([2, 4, 20])
        qlen, tlen = rng.choice(lengths), rng.choice(lengths)
        base_q = [rng.randrange(alphabet) for _ in range(qlen)]
        base_t = [rng.randrange(alphabet) for _ in range(tlen)]
        q, t = _rendered(base_q)[kind], _rendered(base_t)[kind]
        model = rng.choice(MODELS)
        width = rng.choice([None, None, 32, 64])
        want = ref(bytes(0x61 + x for x in base_q), bytes(0x61 + x for x in base_t), *model)
        assert fn(q, t, **_kw(*model, width)) == want, (step, kind, qlen, tlen, model, width)
        if step % 7 == 0:
            # an intake error after the state was built for another pair
            with pytest.raises(TypeError, match=MIXED):
                fn(b"ACGT" * 50, "ACGT", **_kw(*model))
            with pytest.raises(ValueError):
                fn(b"ACGT" * 50, b"AC" * 80, **_kw(*model, 8))


class Reentrant:
    """A symbol whose equality scores another pair on the same thread, in
    the middle of the outer call's intake."""

    def __init__(self, tier, value):
        self.tier, self.value = tier, value

    def __hash__(self):
        return hash(self.value)

    def __eq__(self, other):
        assert self.tier.smith_waterman_score(b"ACGT" * 40, b"TTACGTTT") == 10
        assert self.tier.needleman_wunsch_score("ACGT" * 30, "AGT" * 7) == needleman_wunsch(
            b"ACGT" * 30, b"AGT" * 7)
        return isinstance(other, Reentrant) and self.value == other.value


@pytest.mark.parametrize("name,ref", PAIR_FUNCTIONS)
def test_a_pair_scored_inside_another_calls_intake(tier, name, ref):
    rng = random.Random(f"reentrant {name}")
    base_q = [rng.randrange(3) for _ in range(70)]
    base_t = [rng.randrange(3) for _ in range(50)]
    # distinct objects of equal value, so the encoder's dict calls __eq__
    q = [Reentrant(tier, x) for x in base_q]
    t = [Reentrant(tier, x) for x in base_t]
    for model in MODELS[:2]:
        want = ref(bytes(base_q), bytes(base_t), *model)
        assert getattr(tier, name)(q, t, **_kw(*model)) == want


def test_threads_keep_their_own_buffers(tier):
    rng = random.Random("threads")
    pairs = [(bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(1, 150))),
              bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(1, 300))))
             for _ in range(40)]
    want = [smith_waterman(q, t, 2, -1, -1, -4, -1) for q, t in pairs]
    failures = []

    def run(shift):
        for k in range(len(pairs)):
            i = (k + shift) % len(pairs)
            got = tier.smith_waterman_score(*pairs[i], gap_open_score=-4, gap_extend_score=-1)
            if got != want[i]:
                failures.append(i)

    threads = [threading.Thread(target=run, args=(s,)) for s in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert failures == []


MANY = [("smith_waterman_scores", "smith_waterman_score"),
        ("smith_waterman_farrar_scores", "smith_waterman_farrar_score"),
        ("needleman_wunsch_scores", "needleman_wunsch_score")]


@pytest.mark.parametrize("many,one", MANY)
def test_many_short_bytes_targets_across_lane_groups(tier, many, one):
    """Hundreds of short targets (several groups of any lane count), empty
    ones among them, a query symbol no target holds, and widths from None
    to 64: every entry is its pair's score."""
    rng = random.Random(many)
    for model in MODELS:
        for width in (None, 16, 64):
            qlen = rng.choice([1, 9, 33, 80])
            query = bytes(rng.choice(b"ACGT") for _ in range(qlen - 1)) + b"N"
            targets = [bytes(rng.choice(b"ACGT") for _ in range(rng.choice([0, 1, 5, 20, 47])))
                       for _ in range(rng.choice([150, 300]))]
            kw = _kw(*model, width)
            got = getattr(tier, many)(query, targets, **kw).tolist()
            assert got == [getattr(tier, one)(query, t, **kw) for t in targets], (model, width)
            top = tier.smith_waterman_top_k(query, targets, k=7, **kw)
            scores = tier.smith_waterman_scores(query, targets, **kw).tolist()
            assert [(t, s) for t, s, _ in top] == [(targets[i], scores[i]) for _, _, i in top]


def test_bytes_targets_keep_the_per_pair_errors(tier):
    """Target by target, an all-bytes list still fails at the first pair
    that would fail alone, and bytes mixed with other inputs still score or
    fail as their pairs do."""
    per_target = tier.__name__.endswith(("_tierb", "_tierd"))
    short = [b"ACGT", b"", b"AC"]
    long = b"ACGT" * 40  # its bound with the query needs 16-bit lanes
    for many, one in MANY:
        fn = getattr(tier, many)
        if per_target:
            # width 8 suits the short targets only
            assert fn(b"ACG", short, width=8).tolist() == [
                getattr(tier, one)(b"ACG", t, width=8) for t in short]
            with pytest.raises(ValueError, match=NARROWER):
                fn(b"ACG", short + [long] + short, width=8)
            with pytest.raises(TypeError, match=MIXED):
                fn(b"ACG", short + ["AC"], gap_open_score=-3, gap_extend_score=-1)
        for query in (b"", b"A"):
            for gaps in ({}, dict(gap_open_score=-3, gap_extend_score=-1)):
                assert fn(query, short, **gaps).tolist() == [
                    getattr(tier, one)(query, t, **gaps) for t in short]
        mixed = short + [bytearray(b"ACG"), [65, 67]]
        assert fn(b"ACG", mixed).tolist() == [getattr(tier, one)(b"ACG", t) for t in mixed]
