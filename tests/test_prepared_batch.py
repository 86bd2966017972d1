"""Prepared batch score objects: one query and a fixed list of targets
prepared once, scored any number of times.  Every batch score must equal the
many-target function of the same algorithm and the single-pair function of
each target, at every kernel width, for every sign of every score and every
input kind; a linear batch object answers only the algorithm that prepared
it.  The batch forms exist only in the tiers built with them."""

import random

import numpy as np
import pytest

from agreement import lane_counts
from conftest import BUILT, require_hooks
from kinds import _rendered
from reference import needleman_wunsch, smith_waterman

LINEAR_GAPS = "prepared Farrar scoring currently requires linear gaps; " \
              "gap_open_score and gap_extend_score must match"
BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
TARGETS_MSG = "targets must be a sequence of target sequences"
CHANNEL = "Farrar token channel supports at most 256 distinct symbols"
BUILT_GLOBAL = "prepared batch was built for global scoring"
BUILT_LOCAL = "prepared batch was built for local scoring"

WIDTHS = (None, 8, 16, 32, 64)
KINDS = ("bytes", "1-byte str", "2-byte str", "4-byte str", "list of ints", "tuple of objects")

# (preparer, scoring functions, algorithm)
LINEAR = [
    ("_prepare_smith_waterman_scores",
     ("_smith_waterman_scores_prepared", "_smith_waterman_farrar_scores_prepared"), "local"),
    ("_prepare_smith_waterman_farrar_scores",
     ("_smith_waterman_scores_prepared", "_smith_waterman_farrar_scores_prepared"), "local"),
    ("_prepare_needleman_wunsch_scores", ("_needleman_wunsch_scores_prepared",), "global"),
]
AFFINE_PREPARERS = ("_prepare_smith_waterman_affine_scores",
                    "_prepare_smith_waterman_affine_farrar_scores",
                    "_prepare_needleman_wunsch_affine_scores")
AFFINE_LOCAL = ("_smith_waterman_affine_scores_prepared",
                "_smith_waterman_affine_farrar_scores_prepared")
AFFINE_GLOBAL = "_needleman_wunsch_affine_scores_prepared"
PREPARERS = tuple(p for p, _, _ in LINEAR) + AFFINE_PREPARERS

# (match, mismatch, gap, open, extend): linear and affine, every sign.
PARAMS = [
    (2, -1, -1, None, None), (2, -1, 0, None, None), (2, -1, 1, None, None),
    (3, 1, -2, None, None), (1, 2, 3, None, None), (-1, -2, -1, None, None),
    (2, -1, -1, -3, None), (2, -1, -1, -5, -1), (1, -2, -1, -2, 0), (2, -1, -1, -1, -3),
    (2, -3, -1, -5, 2), (2, -1, -1, 1, -1), (1, -1, -1, 2, 1), (2, 2, -1, -4, -2),
]


@pytest.fixture
def btier(tier):
    if not hasattr(tier, "_prepare_smith_waterman_scores"):
        pytest.skip(f"{tier.__name__}: no prepared batch forms")
    return tier


def _rng(*seed):
    return random.Random(repr(seed))


def _outcome(fn, *args, **kwargs):
    """The result, or the exception's type and text."""
    try:
        return fn(*args, **kwargs)
    except (ValueError, OverflowError, RuntimeError, TypeError) as exc:
        return type(exc), str(exc)


def _kw(match, mismatch, gap, gap_open, gap_extend, width):
    return dict(match_score=match, mismatch_score=mismatch, gap_score=gap,
                gap_open_score=gap_open, gap_extend_score=gap_extend, width=width)


def _gaps(gap, gap_open, gap_extend):
    o = gap if gap_open is None else gap_open
    return o, o if gap_extend is None else gap_extend


def _array(tier, name, obj, count):
    got = getattr(tier, name)(obj)
    assert isinstance(got, np.ndarray) and got.dtype == np.int64 and got.shape == (count,)
    assert getattr(tier, name)(prepared=obj).tolist() == got.tolist()  # scored twice
    return got.tolist()


def check_batch(tier, query, targets, params, width):
    """Every preparer on one case.  Scores: the single-pair function of each
    target (exact at any width, so its own automatic width serves); with no
    positive gap also the many-target function, which then takes the same
    shared channel and width, errors included.  With a positive gap the
    batch intake's errors are those of the same magnitudes negated."""
    kw = _kw(*params, width)
    match, mismatch, gap, gap_open, gap_extend = params
    o, e = _gaps(gap, gap_open, gap_extend)
    negated = _kw(match, mismatch, -abs(gap), None if gap_open is None else -abs(gap_open),
                  None if gap_extend is None else -abs(gap_extend), width)
    pair_kw = dict(kw, width=None)
    expected = {
        "local": [tier.smith_waterman_score(query, t, **pair_kw) for t in targets],
        "global": [tier.needleman_wunsch_score(query, t, **pair_kw) for t in targets],
    }
    many = {"local": tier.smith_waterman_farrar_scores, "global": tier.needleman_wunsch_scores}
    refusal = _outcome(tier.smith_waterman_farrar_scores, query, targets, **negated)
    refusal = None if isinstance(refusal, np.ndarray) else refusal
    case = (len(query), [len(t) for t in targets], params, width)

    def objects():
        for preparer, scorers, algorithm in LINEAR:
            yield preparer, [(s, algorithm) for s in scorers], o != e
        for preparer in AFFINE_PREPARERS:
            yield preparer, [(s, "local") for s in AFFINE_LOCAL] + [(AFFINE_GLOBAL, "global")], \
                False

    for preparer, scorers, linear_only_refusal in objects():
        obj = _outcome(getattr(tier, preparer), query, targets, **kw)
        if linear_only_refusal:
            assert obj == (ValueError, LINEAR_GAPS), (preparer,) + case
            continue
        if refusal is not None:
            assert obj == refusal, (preparer,) + case
            continue
        assert not isinstance(obj, tuple), (preparer, obj) + case
        for scorer, algorithm in scorers:
            got = _array(tier, scorer, obj, len(targets))
            assert got == expected[algorithm], (preparer, scorer) + case
            if o <= 0 and e <= 0:
                assert got == many[algorithm](query, targets, **kw).tolist()


def test_prepared_batches_equal_the_many_target_and_pair_scores(btier):
    # Query lengths around every lane count; short targets with an empty one
    # and one long target (which sets the batch width) among them.
    lanes = lane_counts(btier)
    qlens = sorted({n + d for n in lanes for d in (-1, 0, 1)} | {0, 1})
    for params in PARAMS:
        rng = _rng("batch", params)
        for width in WIDTHS:
            for _ in range(2):
                kind = rng.choice(KINDS)
                qlen = rng.choice(qlens)
                if width == 8:
                    qlen = min(qlen, 20)
                lens = [rng.randrange(1, 12) for _ in range(4)] + [0]
                lens.append(rng.randrange(14, 24) if width == 8 else rng.randrange(80, 200))
                rng.shuffle(lens)
                alphabet = rng.choice((2, 4, 12))
                query = _rendered([rng.randrange(alphabet) for _ in range(qlen)])[kind]
                targets = [_rendered([rng.randrange(alphabet) for _ in range(n)])[kind]
                           for n in lens]
                check_batch(btier, query, targets, params, width)


def test_width_edges_and_1024_symbol_queries(btier):
    rng = _rng("edges")
    # A width exactly reached by the batch bound, the next one up, and the
    # unrolled kernels of 1024-symbol queries.
    query = bytes(rng.choice(b"AC") for _ in range(30))
    targets = [query[:t] for t in (0, 5, 12, 30)] + [b"C" * 12]
    for width in (8, 16):
        check_batch(btier, query, targets, (2, -1, -1, None, None), width)
    long_query = bytes(rng.choice(b"ACGT") for _ in range(1024))
    long_targets = [long_query[200:700], long_query, b"", bytes(reversed(long_query[:90]))]
    for params in [(2, -1, -1, None, None), (2, -1, -1, -3, -1), (2, -1, 1, None, None)]:
        check_batch(btier, long_query, long_targets, params, None)


@pytest.mark.parametrize("params", [(2, -1, -1, None, None), (1, -1, 0, None, None),
                                    (2, 1, 1, None, None), (2, -1, -1, -3, -1),
                                    (1, -2, -1, -1, -2), (2, -3, -1, -5, 2), (1, -1, -1, 2, 1)])
def test_scores_match_the_plain_recurrence(btier, params):
    match, mismatch, gap, gap_open, gap_extend = params
    o, e = _gaps(gap, gap_open, gap_extend)
    rng = _rng("reference", params)
    query = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(1, 30)))
    targets = [bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 30))) for _ in range(6)]
    kw = _kw(*params, None)
    local = [smith_waterman(query, t, match, mismatch, gap, gap_open, gap_extend)
             for t in targets]
    glob = [needleman_wunsch(query, t, match, mismatch, gap, gap_open, gap_extend)
            for t in targets]
    if o == e:
        for preparer, scorers, algorithm in LINEAR:
            obj = getattr(btier, preparer)(query, targets, **kw)
            for scorer in scorers:
                want = local if algorithm == "local" else glob
                assert getattr(btier, scorer)(obj).tolist() == want, (preparer, scorer)
    for preparer in AFFINE_PREPARERS:
        obj = getattr(btier, preparer)(query, targets, **kw)
        for scorer in AFFINE_LOCAL:
            assert getattr(btier, scorer)(obj).tolist() == local, (preparer, scorer)
        assert getattr(btier, AFFINE_GLOBAL)(obj).tolist() == glob, preparer


def test_listed_values(btier):
    obj = btier._prepare_needleman_wunsch_scores("ab", ["ab"], match_score=1, gap_score=1)
    assert btier._needleman_wunsch_scores_prepared(obj).tolist() == [4]
    obj = btier._prepare_smith_waterman_scores(b"A", [b"B", b"AB"], gap_score=1)
    assert btier._smith_waterman_scores_prepared(obj).tolist() == [1, 3]
    # A positive extend lets a long gap pay: A, five C against gaps, G.
    kw = dict(match_score=2, mismatch_score=-3, gap_open_score=-5, gap_extend_score=2)
    for preparer in AFFINE_PREPARERS:
        obj = getattr(btier, preparer)("ACCCCCG", ["AG", "", "ACCCCCG"], **kw)
        for scorer in AFFINE_LOCAL:
            assert getattr(btier, scorer)(obj).tolist() == [7, 0, 14]


def test_batches_of_empty_sequences(btier):
    # Nothing but empty sequences: a score bound of 0, so 8-bit lanes hold
    # the scores narrowed to 8 bits (-200 as 56, 200 as -56).
    for gaps in [dict(gap_open_score=-200, gap_extend_score=-1),
                 dict(gap_open_score=200, gap_extend_score=-1), dict(gap_score=-200),
                 dict(gap_score=200)]:
        o, e = _gaps(-1, gaps.get("gap_open_score", gaps.get("gap_score")),
                     gaps.get("gap_extend_score"))
        for preparer, scorers, _ in LINEAR:
            if o == e:
                obj = getattr(btier, preparer)(b"", [b"", b""], **gaps)
                for scorer in scorers:
                    assert getattr(btier, scorer)(obj).tolist() == [0, 0], (preparer, gaps)
        for preparer in AFFINE_PREPARERS:
            obj = getattr(btier, preparer)(b"", [b"", b""], **gaps)
            for scorer in AFFINE_LOCAL + (AFFINE_GLOBAL,):
                assert getattr(btier, scorer)(obj).tolist() == [0, 0], (preparer, scorer, gaps)


def test_empty_and_unreadable_target_lists(btier):
    for preparer in PREPARERS:
        prepare = getattr(btier, preparer)
        obj = prepare([1, 2, 3], [])
        scorers = [s for p, ss, _ in LINEAR if p == preparer for s in ss] or \
            list(AFFINE_LOCAL) + [AFFINE_GLOBAL]
        for scorer in scorers:
            got = getattr(btier, scorer)(obj)
            assert got.dtype == np.int64 and got.shape == (0,)
        with pytest.raises(TypeError, match=f"^{TARGETS_MSG}$"):
            prepare("AC", 5)
        # A str is a sequence of one-character targets.
        scores = getattr(btier, scorers[0])(prepare("AC", "CAX")).tolist()
        assert len(scores) == 3
        # 257 distinct characters over the batch, fewer in every pair.
        query = "".join(chr(0x100 + i) for i in range(200))
        targets = ["".join(chr(0x100 + i) for i in range(150, 257)), "a"]
        with pytest.raises(ValueError, match=f"^{CHANNEL}$"):
            prepare(query, targets)
        with pytest.raises(TypeError):
            prepare(b"AC", ["AC", "AG"])


def test_a_linear_batch_answers_only_its_own_algorithm(btier):
    query, targets = "ACGTTGCA" * 3, ["ACGT", "", "TTGCAACG" * 4]
    glob = btier._prepare_needleman_wunsch_scores(query, targets)
    want_global = btier.needleman_wunsch_scores(query, targets).tolist()
    want_local = btier.smith_waterman_scores(query, targets).tolist()
    for scorer in ("_smith_waterman_scores_prepared", "_smith_waterman_farrar_scores_prepared"):
        with pytest.raises(TypeError, match=f"^{BUILT_GLOBAL}$"):
            getattr(btier, scorer)(glob)
    for preparer in ("_prepare_smith_waterman_scores", "_prepare_smith_waterman_farrar_scores"):
        local = getattr(btier, preparer)(query, targets)
        with pytest.raises(TypeError, match=f"^{BUILT_LOCAL}$"):
            btier._needleman_wunsch_scores_prepared(local)
        assert btier._smith_waterman_scores_prepared(local).tolist() == want_local
    # The refused calls changed nothing.
    assert btier._needleman_wunsch_scores_prepared(glob).tolist() == want_global


def test_one_affine_batch_serves_both_algorithms(btier):
    query, targets = "ACGTTGCAACGT" * 3, ["ACGTACGT" * 2, "", "TTT", "ACGTTGCAACGT" * 3]
    kw = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)
    local = btier.smith_waterman_scores(query, targets, **kw).tolist()
    glob = btier.needleman_wunsch_scores(query, targets, **kw).tolist()
    assert local != glob
    for preparer in AFFINE_PREPARERS:
        obj = getattr(btier, preparer)(query, targets, **kw)
        for _ in range(2):  # alternating algorithms on one object
            assert btier._needleman_wunsch_affine_scores_prepared(obj).tolist() == glob
            for scorer in AFFINE_LOCAL:
                assert getattr(btier, scorer)(obj).tolist() == local


def test_gap_arguments_of_the_linear_preparers(btier):
    for preparer, scorers, algorithm in LINEAR:
        prepare = getattr(btier, preparer)
        obj = prepare("ACGT", ["AGT"], gap_open_score=-2)
        ref = smith_waterman if algorithm == "local" else needleman_wunsch
        assert getattr(btier, scorers[0])(obj).tolist() == [ref("ACGT", "AGT", 2, -1, -2)]
        for kw in [dict(gap_open_score=-2, gap_extend_score=-1), dict(gap_extend_score=-2)]:
            with pytest.raises(ValueError, match=f"^{LINEAR_GAPS}$"):
                prepare("ACGT", ["AGT"], **kw)
        # After the width and gap conversions, before the intake.
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            prepare("ACGT", ["AGT"], gap_extend_score=-2, width=8.0)
        with pytest.raises(ValueError, match=f"^{LINEAR_GAPS}$"):
            prepare(b"ACGT", 5, gap_extend_score=-2)
    for preparer in AFFINE_PREPARERS:
        getattr(btier, preparer)("ACGT", ["AGT"], gap_extend_score=-2)


@pytest.mark.parametrize("preparer", PREPARERS)
def test_argument_errors_of_the_preparers(btier, preparer):
    prepare = getattr(btier, preparer)
    with pytest.raises(ValueError, match=f"^{BAD_WIDTH}$"):
        prepare("AC", ["AG"], width=7)
    for width in (-1, 8.0, 2**32):
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            prepare("AC", ["AG"], width=width)
    for bad in (dict(gap_open_score=1.5), dict(gap_extend_score="x"),
                dict(gap_open_score=2**63)):
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            prepare("AC", ["AG"], **bad)
    for bad in (dict(match_score=2.0), dict(gap_score=None)):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            prepare("AC", ["AG"], **bad)
    with pytest.raises(OverflowError):
        prepare("AC", ["AG"], match_score=2**62, mismatch_score=-(2**62))
    with pytest.raises(ValueError, match="narrower"):
        prepare("AC", ["A" * 100], width=8)


def test_scoring_functions_take_only_their_class(btier):
    linear = btier._prepare_smith_waterman_scores("AC", ["AG"])
    affine = btier._prepare_smith_waterman_affine_scores("AC", ["AG"])
    pair = btier._prepare_smith_waterman_affine_score("AC", "AG")
    for scorer in ("_smith_waterman_scores_prepared", "_smith_waterman_farrar_scores_prepared",
                   "_needleman_wunsch_scores_prepared"):
        for bad in (None, affine, pair, ["AG"]):
            with pytest.raises(TypeError, match="incompatible function arguments"):
                getattr(btier, scorer)(bad)
    for scorer in AFFINE_LOCAL + (AFFINE_GLOBAL,):
        for bad in (None, linear, pair):
            with pytest.raises(TypeError, match="incompatible function arguments"):
                getattr(btier, scorer)(bad)
    for cls in (btier._PreparedScoreBatch, btier._PreparedAffineScoreBatch):
        with pytest.raises(TypeError):
            cls()
    assert type(linear) is btier._PreparedScoreBatch
    assert type(affine) is btier._PreparedAffineScoreBatch


def test_the_batch_forms_exist_only_where_built():
    names = ["_PreparedScoreBatch", "_PreparedAffineScoreBatch"] + list(PREPARERS) + \
        [s for _, ss, _ in LINEAR for s in ss] + list(AFFINE_LOCAL) + [AFFINE_GLOBAL]
    for name, module in BUILT.items():
        present = [n for n in names if hasattr(module, n)]
        assert present == (names if name == "_tiera" else []), name


@pytest.mark.parametrize("width", (8, 16, 32, 64))
def test_copies_score_like_their_source_and_independently(btier, width):
    require_hooks(btier)
    # 8-bit lanes take only small score bounds.
    query, targets = ("ACGTA", ["AGTA", "", "CC"]) if width == 8 else (
        "ACGTTGCA" * 5 + "A", ["ACGGTCA" * 4, "", "TTGCA", "ACGTTGCA" * 6])
    kw = dict(match_score=2, mismatch_score=-1, width=width)
    cases = []
    for preparer, scorers, _ in LINEAR:
        for gaps in (dict(gap_score=-1), dict(gap_score=1)):
            cases.append((preparer, btier._test_copy_prepared_score_batch, scorers, gaps))
    for preparer in AFFINE_PREPARERS:
        for gaps in (dict(gap_open_score=-3, gap_extend_score=-1),
                     dict(gap_open_score=-5, gap_extend_score=1)):
            cases.append((preparer, btier._test_copy_prepared_affine_score_batch,
                          AFFINE_LOCAL + (AFFINE_GLOBAL,), gaps))
    for preparer, copy, scorers, gaps in cases:
        for q, ts in [(query, targets), ("", targets), (query, [])]:
            source = getattr(btier, preparer)(q, ts, **kw, **gaps)
            fresh = copy(source)  # copied before its source was ever scored
            expected = [getattr(btier, s)(source).tolist() for s in scorers]
            twin = copy(source)
            assert twin is not source and type(twin) is type(source)
            assert [getattr(btier, s)(twin).tolist() for s in scorers] == expected
            del source
            for obj in (twin, fresh, copy(twin)):
                assert [getattr(btier, s)(obj).tolist() for s in scorers] == expected
    # The algorithm a linear batch was built for travels with its copies.
    glob = btier._test_copy_prepared_score_batch(
        btier._prepare_needleman_wunsch_scores(query, targets, **kw))
    with pytest.raises(TypeError, match=f"^{BUILT_GLOBAL}$"):
        btier._smith_waterman_scores_prepared(glob)
    local = btier._test_copy_prepared_score_batch(
        btier._prepare_smith_waterman_scores(query, targets, **kw))
    with pytest.raises(TypeError, match=f"^{BUILT_LOCAL}$"):
        btier._needleman_wunsch_scores_prepared(local)
