"""Whole alignments of one pair: smith_waterman_path, needleman_wunsch_path
(AlignmentResult with the aligned sequences) and their _path_info forms
(AlignmentPath with CIGAR and counts), for linear gaps of every sign.  Each
result is checked against the plain traceback of tests/reference.py, the
score functions, a re-score of its operations and its own aligned
sequences."""

import random

import pytest

import reference as ref
from kinds import input_kinds

PATH_FUNCTIONS = ("smith_waterman_path", "smith_waterman_path_info",
                  "needleman_wunsch_path", "needleman_wunsch_path_info")


@pytest.fixture
def paths(tier):
    if not hasattr(tier, "needleman_wunsch_path"):
        pytest.skip(f"{tier.__name__} has no path functions")
    return tier


def spans(r):
    return (r.query_start, r.query_end, r.target_start, r.target_end)


def gapless(aligned, kind_of):
    """An aligned side without its gaps, in the input's own kind."""
    if isinstance(kind_of, bytes):
        return aligned.replace(b"-", b"")
    if isinstance(kind_of, str):
        return aligned.replace("-", "")
    return tuple(x for x in aligned if x is not None)


def as_kind(seq, kind_of):
    if isinstance(kind_of, (bytes, str)):
        return type(kind_of)(seq) if isinstance(kind_of, bytes) else str(seq)
    return tuple(seq)


def check_pair(m, query, target, match, mismatch, gap, width=None):
    """Every path function on one pair against the reference."""
    kw = dict(match_score=match, mismatch_score=mismatch, gap_score=gap, width=width)
    for local in (True, False):
        want = ref.traceback(query, target, match, mismatch, gap, local=local)
        score_fn = m.smith_waterman_score if local else m.needleman_wunsch_score
        stem = "smith_waterman" if local else "needleman_wunsch"
        result = getattr(m, f"{stem}_path")(query, target, **kw)
        info = getattr(m, f"{stem}_path_info")(query, target, **kw)
        label = (stem, query, target, match, mismatch, gap, width)
        assert (result.score,) + spans(result) + (result.operations,) == want, label
        assert (info.score,) + spans(info) + (info.operations,) == want, label
        assert result.score == score_fn(query, target, **kw), label
        qs, qe, ts, te = spans(result)
        assert ref.rescore(result.operations, query, target, qs, ts, match, mismatch, gap,
                           local=local) == (result.score, qe, te), label
        ops = info.operations
        assert info.cigar == "".join(f"{len(run)}{run[0]}" for run in _runs(ops))
        assert ref.cigar_ops(info.cigar) == ops
        assert (info.matches, info.mismatches, info.insertions, info.deletions,
                info.aligned_length) == (ops.count("="), ops.count("X"), ops.count("I"),
                                         ops.count("D"), len(ops))
        assert gapless(result.aligned_query, query) == as_kind(query[qs:qe], query), label
        assert gapless(result.aligned_target, target) == as_kind(target[ts:te], target), label
        assert len(result.aligned_query) == len(result.aligned_target) == len(ops)


def _runs(ops):
    out = []
    for c in ops:
        if out and out[-1][0] == c:
            out[-1] += c
        else:
            out.append(c)
    return out


# --- the examples ---------------------------------------------------


def test_documented_examples(paths):
    r = paths.needleman_wunsch_path(b"ACGT", b"AGT")
    assert (r.score, r.operations, r.aligned_query, r.aligned_target) == (5, "=D==", b"ACGT", b"A-GT")
    assert spans(r) == (0, 4, 0, 3)
    p = paths.needleman_wunsch_path_info(b"AA", b"A", match_score=1, mismatch_score=-1, gap_score=0)
    assert (p.score, p.operations, p.cigar, p.matches, p.deletions, p.aligned_length) == (
        1, "D=", "1D1=", 1, 1, 2)
    p = paths.smith_waterman_path_info(b"A", b"C", gap_score=1)
    assert (p.score, p.operations, p.cigar) == (1, "D", "1D")
    assert spans(p) == (0, 1, 1, 1)
    r = paths.needleman_wunsch_path(b"", b"ABC", gap_score=-2)
    assert (r.operations, r.score, r.aligned_query, r.aligned_target) == ("III", -6, b"---", b"ABC")
    p = paths.needleman_wunsch_path_info(b"", b"ABC", gap_score=-2)
    assert (p.cigar, p.insertions, p.aligned_length, spans(p)) == ("3I", 3, 3, (0, 0, 0, 3))
    both = paths.needleman_wunsch_path(b"", b"")
    assert (both.score, both.operations, both.aligned_query) == (0, "", b"")


@pytest.mark.parametrize("fn", ["smith_waterman_path", "smith_waterman_path_info"])
@pytest.mark.parametrize("query, target", [(b"", b"ACGT"), (b"ACGT", b""), ("", ""), ([], [1])])
def test_local_with_an_empty_side_is_empty(paths, fn, query, target):
    r = getattr(paths, fn)(query, target, gap_score=2)
    assert (r.score, spans(r), r.operations) == (0, (0, 0, 0, 0), "")
    if fn.endswith("_path"):
        empty = () if isinstance(query, list) else query[:0]
        assert r.aligned_query == r.aligned_target == empty


def test_local_without_a_positive_cell_is_empty(paths):
    r = paths.smith_waterman_path_info(b"AAAA", b"CCCC")
    assert (r.score, spans(r), r.cigar, r.aligned_length) == (0, (0, 0, 0, 0), "", 0)


def test_ties_and_end_cell(paths):
    # Diagonal and deletion tie at the last cell: the diagonal wins.
    assert paths.needleman_wunsch_path(b"AA", b"A", match_score=1, gap_score=0).operations == "D="
    # Two equal maxima: the earlier query row ends the alignment, then the
    # smaller target end.
    r = paths.smith_waterman_path(b"AB", b"BA")
    assert (r.score, spans(r), r.operations) == (2, (0, 1, 1, 2), "=")
    r = paths.smith_waterman_path(b"A", b"AA")
    assert spans(r) == (0, 1, 0, 1)
    # A positive gap runs the best cell to (n, m).
    r = paths.smith_waterman_path(b"ACG", b"TT", gap_score=1)
    assert (r.query_end, r.target_end) == (3, 2)


def test_letters_follow_equality_not_scores(paths):
    r = paths.needleman_wunsch_path_info(b"AC", b"AG", match_score=1, mismatch_score=1)
    assert r.operations == "=X" and r.score == 2
    r = paths.needleman_wunsch_path(b"AC", b"AC", match_score=-1, mismatch_score=5, gap_score=-9)
    assert r.operations == "==" and r.score == -2


# --- input kinds --------------------------------------------------------------


def test_kinds_come_back_whole(paths):
    r = paths.needleman_wunsch_path("abc", "")
    assert (r.aligned_query, r.aligned_target, r.operations) == ("abc", "---", "DDD")
    r = paths.needleman_wunsch_path("x\u00e9\U0001F600", "\u00e9\U0001F600")
    assert (r.aligned_query, r.aligned_target) == ("x\u00e9\U0001F600", "-\u00e9\U0001F600")
    a, b = object(), ("t", 1)
    r = paths.needleman_wunsch_path([a, b], (b,))
    assert r.aligned_query[0] is a and r.aligned_query[1] is b
    assert r.aligned_target == (None, b) and r.aligned_target[1] is b
    r = paths.smith_waterman_path("ab", ["a", "b"])
    assert r.aligned_query == ("a", "b") and r.aligned_target == ("a", "b")
    with pytest.raises(UnicodeDecodeError):
        paths.needleman_wunsch_path("a\ud800", "a")


def test_inputs_are_read_once(paths):
    r = paths.needleman_wunsch_path(iter([1, 2, 3]), [1, 2, 3])
    assert (r.operations, r.score, r.aligned_query) == ("===", 6, (1, 2, 3))
    p = paths.smith_waterman_path_info((x for x in "abc"), iter("abc"))
    assert (p.cigar, p.score) == ("3=", 6)

    class Growing:
        """An iterable that is one longer on every pass."""
        def __init__(self):
            self.passes = 0

        def __iter__(self):
            self.passes += 1
            return iter(range(self.passes))

    for fn in PATH_FUNCTIONS:
        g = Growing()
        r = getattr(paths, fn)(g, [0], gap_score=-1)
        assert g.passes == 1 and r.query_end == 1

    target = []

    class Grower:
        def __hash__(self):
            target.extend([Grower() for _ in range(100)])
            return 1

        def __eq__(self, other):
            return isinstance(other, Grower)

    target[:] = [Grower(), Grower()]
    r = paths.needleman_wunsch_path([Grower()], target)
    assert len(r.aligned_target) == 2 and r.aligned_query.count(None) == 1
    assert r.operations == ref.traceback([1], [1, 1], local=False)[5]


# --- errors -------------------------------------------------------------------


@pytest.mark.parametrize("fn", PATH_FUNCTIONS)
def test_argument_errors(paths, fn):
    f = getattr(paths, fn)
    with pytest.raises(TypeError):
        f(b"A", b"A", 2)
    for width in (-1, 8.0, 2**32):
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            f(b"A", b"A", width=width)
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        f(b"A", b"A", gap_open_score=1.5)
    with pytest.raises(ValueError, match=r"^width must be None, 0, 8, 16, 32, or 64$"):
        f(b"A", b"A", width=12)
    assert f(b"AC", b"AC", match_score="5").score == 10
    for q, t in ((b"A", "A"), ("A", b"A")):
        with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly against each other$"):
            f(q, t)
    with pytest.raises(TypeError, match="^query must be bytes, str, or a sequence of immutable hashable objects$"):
        f(5, [1])
    with pytest.raises(TypeError, match="^target must be bytes, str, or a sequence of immutable hashable objects$"):
        f([1], 5)
    with pytest.raises(TypeError):
        f([[1]], [1])  # unhashable element
    with pytest.raises(ValueError, match="^Farrar token channel supports at most 256 distinct symbols$"):
        f(list(range(200)), list(range(150, 257)))
    with pytest.raises(OverflowError, match="^alignment score bound exceeds the 64-bit kernel capacity$"):
        f(b"AC", b"AC", match_score=2**62)
    # Affine gaps have their own routes (tests/test_affine_paths.py).
    assert f(b"AC", b"AC", gap_open_score=-3, gap_extend_score=-1).score == 4
    positive = dict(gap_open_score=1, gap_extend_score=-1)
    score = paths.smith_waterman_score if fn.startswith("smith") else paths.needleman_wunsch_score
    assert f(b"AC", b"AC", **positive).score == score(b"AC", b"AC", **positive)
    # A lone gap_open_score, or both gaps equal, is linear.
    assert f(b"AC", b"A", gap_open_score=-3).score == f(b"AC", b"A", gap_score=-3).score
    assert f(b"AC", b"A", gap_open_score=-3, gap_extend_score=-3).score == f(b"AC", b"A", gap_score=-3).score


def test_width_floor_of_the_encoded_pair(paths):
    for fn in ("smith_waterman_path", "needleman_wunsch_path"):
        with pytest.raises(ValueError, match="^width cannot be narrower than the automatically selected kernel width$"):
            getattr(paths, fn)("\u0100a", "a", width=8)
    for fn in ("smith_waterman_path_info", "needleman_wunsch_path_info"):
        assert getattr(paths, fn)("\u0100a", "a", width=8).operations.endswith("=")
    with pytest.raises(ValueError, match="^width cannot be narrower"):
        paths.needleman_wunsch_path(b"A" * 100, b"A" * 100, width=8)


@pytest.mark.parametrize("fn", PATH_FUNCTIONS)
def test_impossible_matrix_is_a_memory_error(paths, fn):
    big = b"A" * 17_000_000
    with pytest.raises(MemoryError):
        getattr(paths, fn)(big, big)


# --- differential -------------------------------------------------------------

SIGNS = [(mm, g) for mm in range(-3, 3) for g in range(-3, 3)]


@pytest.mark.parametrize("mismatch, gap", SIGNS)
def test_small_pairs_every_sign(paths, mismatch, gap):
    rng = random.Random(1000 * mismatch + gap)
    for _ in range(12):
        n, m = rng.choice((0, 1, 2, 3, 5, 8)), rng.choice((0, 1, 2, 4, 7, 9))
        q = bytes(rng.choice(b"ACGT") for _ in range(n))
        t = bytes(rng.choice(b"ACGT") for _ in range(m))
        check_pair(paths, q, t, 2, mismatch, gap, rng.choice((None, 16, 32, 64)))


@pytest.mark.parametrize("n", [1, 63, 64, 65, 129])
def test_lane_boundaries_every_kind(paths, n):
    rng = random.Random(n)
    for m in (0, 1, n - 1, n, n + 1, 2 * n + 1):
        if m < 0:
            continue
        base_q = input_kinds(rng, n, alphabet=4)
        base_t = input_kinds(rng, m, alphabet=4)
        mismatch, gap = rng.choice(SIGNS)
        for kind in ("bytes", "2-byte str", "4-byte str", "list of ints", "tuple of objects"):
            widths = (None, 32, 64) if kind == "4-byte str" else (None, 16, 32, 64)
            check_pair(paths, base_q[kind], base_t[kind], 2, mismatch, gap, rng.choice(widths))


def test_long_similar_and_random_pairs(paths):
    rng = random.Random(300)
    for gap, mismatch in ((-1, -1), (-2, -3), (1, -1), (0, 2)):
        q = bytes(rng.choice(b"ACGT") for _ in range(300))
        similar = bytearray(q)
        for _ in range(30):
            similar[rng.randrange(len(similar))] = rng.choice(b"ACGT")
        del similar[100:104]
        check_pair(paths, q, bytes(similar), 2, mismatch, gap)
        other = bytes(rng.choice(b"ACGT") for _ in range(rng.choice((129, 300))))
        check_pair(paths, q, other, 2, mismatch, gap, rng.choice((None, 32, 64)))


def test_widths_agree_at_every_lane_count(paths):
    """Scores near the edge of the 8-bit lanes: every width gives the same
    path."""
    rng = random.Random(8)
    for n in (20, 31, 32, 33, 40):
        q = bytes(rng.choice(b"AC") for _ in range(n))
        t = bytes(rng.choice(b"AC") for _ in range(n + 1))
        results = {w: paths.needleman_wunsch_path_info(q, t, match_score=1, gap_score=-1, width=w)
                   for w in (None, 8, 16, 32, 64)}
        assert len({(r.score, r.operations) for r in results.values()}) == 1
        local = {w: paths.smith_waterman_path_info(q, t, match_score=3, gap_score=-1, width=w)
                 for w in (None, 16, 32, 64)}
        assert len({(r.score, spans(r), r.operations) for r in local.values()}) == 1
