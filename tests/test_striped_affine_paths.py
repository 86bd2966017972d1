"""Affine smith_waterman_path and needleman_wunsch_path with both gap scores
at most 0 (the striped affine traceback).  Each result must carry the exact
score (the score functions' and the plain Gotoh traceback's), its operations
must re-score to it, its spans must fit them (global: the whole inputs) and
its aligned sequences must give back the inputs.  Queries cross the lane
boundaries of every lane count of a 512-bit vector (64, 32, 16, 8 lanes) and
of the narrower tiers."""

import random

import pytest

import reference as ref
from kinds import input_kinds

LANES = (64, 32, 16, 8, 4, 2)
QUERY_LENGTHS = sorted({n for L in LANES for n in (1, L - 1, L, L + 1, 2 * L + 1)} - {0})
# open <= extend <= 0 (closed carry) and extend < open <= 0 (lazy carry).
GAPS = [(-3, -1), (-2, -1), (-5, 0), (-1, 0), (-1, -3), (0, -2), (-2, -5), (0, -1)]


@pytest.fixture
def paths(tier):
    if not hasattr(tier, "needleman_wunsch_path"):
        pytest.skip(f"{tier.__name__} has no path functions")
    return tier


def spans(r):
    return (r.query_start, r.query_end, r.target_start, r.target_end)


def _gapless(aligned, kind_of):
    if isinstance(kind_of, bytes):
        return aligned.replace(b"-", b"")
    if isinstance(kind_of, str):
        return aligned.replace("-", "")
    return tuple(x for x in aligned if x is not None)


def _as_kind(seq, kind_of):
    if isinstance(kind_of, bytes):
        return bytes(seq)
    if isinstance(kind_of, str):
        return str(seq)
    return tuple(seq)


def check_affine(m, query, target, match, mismatch, gap_open, gap_extend, width=None,
                 local=None):
    """Both algorithms (or the one asked for) on one pair; returns the results."""
    kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
              gap_extend_score=gap_extend, width=width)
    out = []
    for is_local in ((True, False) if local is None else (local,)):
        stem = "smith_waterman" if is_local else "needleman_wunsch"
        r = getattr(m, f"{stem}_path")(query, target, **kw)
        label = (stem, query, target, match, mismatch, gap_open, gap_extend, width, r.operations)
        want = ref.traceback(query, target, match, mismatch, gap_open=gap_open,
                             gap_extend=gap_extend, local=is_local, affine=True)
        assert r.score == want[0] == getattr(m, f"{stem}_score")(query, target, **kw), label
        qs, qe, ts, te = spans(r)
        assert ref.rescore(r.operations, query, target, qs, ts, match, mismatch,
                           gap_open=gap_open, gap_extend=gap_extend,
                           local=is_local) == (r.score, qe, te), label
        if not is_local:
            assert spans(r) == (0, len(query), 0, len(target)), label
        elif r.score == 0:
            assert (spans(r), r.operations) == ((0, 0, 0, 0), ""), label
        else:
            assert r.operations[0] in "=X" and r.operations[-1] in "=X", label
        assert _gapless(r.aligned_query, query) == _as_kind(query[qs:qe], query), label
        assert _gapless(r.aligned_target, target) == _as_kind(target[ts:te], target), label
        assert len(r.aligned_query) == len(r.aligned_target) == len(r.operations), label
        out.append(r)
    return out


# --- the documented examples --------------------------------------------------


def test_documented_examples(paths):
    r = paths.needleman_wunsch_path(b"AC", b"A", match_score=2, mismatch_score=-1,
                                    gap_open_score=-3, gap_extend_score=-1)
    assert (r.operations, r.score, spans(r)) == ("=D", -1, (0, 2, 0, 1))
    # The deletion run must stay one run through the lanes it crosses: a
    # stale extension bit used to split it ("D=DD", which scores less).
    r = paths.needleman_wunsch_path(b"AAAC", b"A", gap_open_score=-3, gap_extend_score=-1)
    assert (r.operations, r.score) == ("=DDD", -3)
    r = paths.smith_waterman_path(b"AAAGGGCAAC", b"AAGAAC", match_score=2, mismatch_score=-2,
                                  gap_open_score=-3, gap_extend_score=-1)
    assert (r.operations, r.score, spans(r)) == ("===DDD===", 7, (1, 10, 0, 6))
    r = paths.needleman_wunsch_path(b"ABC", b"", gap_open_score=-3, gap_extend_score=-1)
    assert (r.operations, r.score, r.aligned_query, r.aligned_target) == ("DDD", -5, b"ABC", b"---")
    r = paths.needleman_wunsch_path(b"", b"ABC", gap_open_score=-3, gap_extend_score=-1)
    assert (r.operations, r.score, spans(r)) == ("III", -5, (0, 0, 0, 3))
    r = paths.needleman_wunsch_path(b"", b"", gap_open_score=-3, gap_extend_score=-1)
    assert (r.operations, r.score) == ("", 0)


@pytest.mark.parametrize("query, target", [(b"", b"ACGT"), (b"ACGT", b""), ("", ""), ([], [1])])
def test_local_empty_side_and_no_positive_cell(paths, query, target):
    r = paths.smith_waterman_path(query, target, gap_open_score=-3, gap_extend_score=-1)
    assert (r.score, spans(r), r.operations) == (0, (0, 0, 0, 0), "")
    r = paths.smith_waterman_path(b"AAAA", b"CCC", gap_open_score=-3, gap_extend_score=-1)
    assert (r.score, spans(r), r.operations) == (0, (0, 0, 0, 0), "")


def test_ties_take_the_first_end_and_the_diagonal(paths):
    # Two equal local optima: the smaller query end, then the smaller target end.
    r = paths.smith_waterman_path(b"ACxAC", b"AC", gap_open_score=-3, gap_extend_score=-1)
    assert (r.score, spans(r)) == (4, (0, 2, 0, 2))
    r = paths.smith_waterman_path(b"AC", b"ACxAC", gap_open_score=-3, gap_extend_score=-1)
    assert (r.score, spans(r)) == (4, (0, 2, 0, 2))


# --- gaps across lanes ----------------------------------------------------------


@pytest.mark.parametrize("lanes", LANES)
def test_deletion_crossing_a_lane_boundary(paths, lanes):
    """A query whose middle block (around positions l x S - 1 and l x S) is
    deleted, for the segment counts of every lane count."""
    rng = random.Random(lanes)
    for segments in (1, 2, 3):
        n = lanes * segments + rng.randrange(lanes)
        q = bytes(rng.choice(b"ACGT") for _ in range(n))
        cut = max(1, min(n - 2, segments * (n // (segments * lanes) or 1) - 1))
        for start, length in ((cut, 2), (cut - 1 if cut > 1 else cut, 3),
                              (max(1, n // 3), max(1, n // 3))):
            t = q[:start] + q[start + length:]
            for gaps in ((-3, -1), (-1, -3)):
                check_affine(paths, q, t, 2, -2, *gaps)


def test_insertion_through_a_rewritten_cell(paths):
    """A long insertion against a query whose vertical gaps reach most cells
    only through the cross-lane correction."""
    rng = random.Random(7)
    for n in (9, 33, 65, 130):
        q = bytes(rng.choice(b"AC") for _ in range(n))
        for _ in range(3):
            ins = bytes(rng.choice(b"GT") for _ in range(rng.randrange(2, 12)))
            k = rng.randrange(1, n)
            t = q[:k] + ins + q[k + rng.randrange(0, 4):]
            for gaps in ((-2, -1), (-1, -2), (-4, 0)):
                check_affine(paths, q, t, 3, -1, *gaps)


# --- differential -------------------------------------------------------------


@pytest.mark.parametrize("n", QUERY_LENGTHS)
def test_lane_boundaries_against_reference(paths, n):
    rng = random.Random(n)
    for width in (None, 16, 32, 64):
        q = bytes(rng.choice(b"ACGT") for _ in range(n))
        t = (q[rng.randrange(n):] + bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(8))))
        mutated = bytes(c if rng.random() < 0.8 else rng.choice(b"ACGT") for c in t) or b"A"
        gaps = rng.choice(GAPS)
        check_affine(paths, q, mutated, 2, rng.choice((-1, -2, -3)), *gaps, width=width)


def test_three_hundred_symbol_query(paths):
    rng = random.Random(300)
    q = bytes(rng.choice(b"ACGT") for _ in range(300))
    t = bytearray(q[20:260])
    del t[100:130]
    t[50:50] = b"GGGGGGGG"
    for gaps in ((-5, -1), (-1, -4)):
        check_affine(paths, q, bytes(t), 2, -3, *gaps)


def test_random_pairs_every_score(paths):
    rng = random.Random(25)
    for _ in range(240):
        n, m = rng.randrange(1, 70), rng.randrange(1, 40)
        alphabet = rng.choice((b"AC", b"ACGT", b"ACGTNRYK"))
        q = bytes(rng.choice(alphabet) for _ in range(n))
        t = bytes(rng.choice(alphabet) for _ in range(m))
        o = rng.randrange(-6, 1)
        x = rng.randrange(-6, 1)
        if o == x:
            x = o + 1 if o < 0 else o - 1
        check_affine(paths, q, t, rng.randrange(0, 5), rng.randrange(-4, 3), o, x,
                     width=rng.choice((None, 16, 32, 64)))


def test_eight_bit_lanes_and_widths_agree(paths):
    rng = random.Random(8)
    for n in (1, 63, 64, 65):
        q = bytes(rng.choice(b"ACGT") for _ in range(n))
        t = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(1, 6)))
        scores = {w: [r.score for r in check_affine(paths, q, t, 1, -1, -2, -1, width=w)]
                  for w in (None, 8, 16, 32, 64) if w != 8 or n < 40}
        assert len({tuple(v) for v in scores.values()}) == 1


@pytest.mark.parametrize("kind", sorted(input_kinds(random.Random(0), 1)))
def test_every_input_kind(paths, kind):
    q = input_kinds(random.Random(11), 70)[kind]
    t = input_kinds(random.Random(12), 45)[kind]
    for gaps in ((-3, -1), (-1, -3)):
        check_affine(paths, q, t, 2, -1, *gaps)


# --- routes and errors ------------------------------------------------------------


def test_errors_keep_their_order(paths):
    for fn in ("smith_waterman_path", "needleman_wunsch_path"):
        f = getattr(paths, fn)
        with pytest.raises(TypeError, match="^bytes and str inputs"):
            f(b"A", "A", gap_open_score=-3, gap_extend_score=-1)
        with pytest.raises(ValueError, match="^width cannot be narrower"):
            f("\u0100a", "a", gap_open_score=-3, gap_extend_score=-1, width=8)
        with pytest.raises(ValueError, match="^Farrar token channel supports at most 256"):
            f(list(range(200)), list(range(150, 257)), gap_open_score=-3, gap_extend_score=-1)
        with pytest.raises(MemoryError):
            big = b"A" * 17_000_000
            f(big, big, gap_open_score=-3, gap_extend_score=-1)
