"""One-target prepared score objects: prepared once, scored any number of
times.  Every prepared score must equal the one-shot function of the same
algorithm (and the plain dynamic program) at every kernel width, for every
sign of every score and every input kind; the argument checks run in the
order of the one-shot functions, with the linear-gaps check of the linear
preparer in between."""

import random

import pytest

from conftest import require_hooks
from kinds import as_reference_pair, input_kinds
from reference import needleman_wunsch, smith_waterman

WIDTHS = (None, 8, 16, 32, 64)
LINEAR_GAPS = "prepared Farrar scoring currently requires linear gaps; " \
              "gap_open_score and gap_extend_score must match"
BAD_WIDTH = "width must be None, 0, 8, 16, 32, or 64"
LOCAL_AFFINE = (("_prepare_smith_waterman_affine_score", "_smith_waterman_affine_score_prepared"),
                ("_prepare_smith_waterman_affine_farrar_score",
                 "_smith_waterman_affine_farrar_score_prepared"))
AFFINE_PREPARERS = ("_prepare_smith_waterman_affine_score",
                    "_prepare_smith_waterman_affine_farrar_score",
                    "_prepare_needleman_wunsch_affine_score")

# (match, mismatch, open, extend): negative gaps in both orders, zero gaps,
# positive mismatch, positive open or extend.
AFFINE_PARAMS = [
    (2, -1, -3, -1), (3, -2, -5, -2), (2, -1, -1, -3), (1, -1, 0, -1), (2, 3, -2, -1),
    (2, 0, -1, -2), (2, -1, 1, -1), (2, -3, -5, 2), (1, -1, 2, 1), (-1, -2, -1, -3),
]
# (match, mismatch, gap)
LINEAR_PARAMS = [(2, -1, -1), (3, -2, -2), (1, -1, 0), (2, 3, -1), (2, -1, 1), (1, 2, 3),
                 (-1, -2, -1), (0, 0, 0)]


def _rng(*seed):
    return random.Random(repr(seed))


def _outcome(fn, *args, **kwargs):
    """The result, or the exception's type and text."""
    try:
        return fn(*args, **kwargs)
    except (ValueError, OverflowError, RuntimeError, TypeError) as exc:
        return type(exc), str(exc)


def _linear(tier, query, target, match, mismatch, gap, width):
    kw = dict(match_score=match, mismatch_score=mismatch, gap_score=gap, width=width)
    one_shot = _outcome(tier.smith_waterman_farrar_score, query, target, **kw)
    prepared = _outcome(tier._prepare_smith_waterman_farrar_score, query, target, **kw)
    if isinstance(one_shot, int):
        got = tier._smith_waterman_farrar_score_prepared(prepared)
        again = tier._smith_waterman_farrar_score_prepared(prepared=prepared)
        assert got == again == one_shot, (len(query), len(target), match, mismatch, gap, width)
        ref_q, ref_t = as_reference_pair(query, target)
        assert got == smith_waterman(ref_q, ref_t, match, mismatch, gap)
    else:
        assert prepared == one_shot


def _affine(tier, query, target, match, mismatch, gap_open, gap_extend, width):
    kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
              gap_extend_score=gap_extend, width=width)
    local = _outcome(tier.smith_waterman_farrar_score, query, target, **kw)
    glob = _outcome(tier.needleman_wunsch_score, query, target, **kw)
    ref_q, ref_t = as_reference_pair(query, target)
    case = (len(query), len(target), match, mismatch, gap_open, gap_extend, width)
    for preparer in AFFINE_PREPARERS:
        obj = _outcome(getattr(tier, preparer), query, target, **kw)
        if not isinstance(local, int):
            assert obj == local, (preparer,) + case
            continue
        assert isinstance(glob, int)
        for _, scorer in LOCAL_AFFINE:
            fn = getattr(tier, scorer)
            assert fn(obj) == fn(obj) == local, (preparer, scorer) + case
        fn = tier._needleman_wunsch_affine_score_prepared
        assert fn(obj) == fn(obj) == glob, (preparer,) + case
    if isinstance(local, int):
        assert local == smith_waterman(ref_q, ref_t, match, mismatch,
                                       gap_open=gap_open, gap_extend=gap_extend)
        assert glob == needleman_wunsch(ref_q, ref_t, match, mismatch,
                                        gap_open=gap_open, gap_extend=gap_extend)


@pytest.mark.parametrize("width", WIDTHS)
def test_prepared_scores_equal_one_shot_scores(tier, width):
    # Lengths around every lane count (64, 32, 16, 8 per vector at the
    # widest tier), so square, unpadded and padded global kernels all run:
    # equal lengths filling their segments, a filling query against another
    # length, a query that does not fill its segments, empty sides.
    rng = _rng("random", width)
    lengths = [(0, 0), (0, 5), (5, 0), (1, 1), (8, 8), (16, 16), (32, 32), (64, 64),
               (16, 40), (64, 9), (7, 7), (33, 12), (65, 130), (130, 65)]
    for n, m in lengths:
        alphabet = rng.choice(["ab", "acgt", "abcdefghijkl"])
        query = "".join(rng.choice(alphabet) for _ in range(n))
        target = "".join(rng.choice(alphabet) for _ in range(m))
        for params in rng.sample(AFFINE_PARAMS, 4):
            _affine(tier, query, target, *params, width)
        for params in rng.sample(LINEAR_PARAMS, 3):
            _linear(tier, query, target, *params, width)


@pytest.mark.parametrize("kind", sorted(input_kinds(random.Random(0), 1)))
def test_every_input_kind(tier, kind):
    rng = _rng("kinds", kind)
    for n, m in [(0, 3), (1, 1), (17, 40), (65, 33)]:
        query = input_kinds(rng, n)[kind]
        target = input_kinds(rng, m)[kind]
        for params in [(2, -1, -3, -1), (2, -1, 2, -1)]:
            _affine(tier, query, target, *params, None)
        for params in [(2, -1, -1), (2, -1, 1)]:
            _linear(tier, query, target, *params, None)


def test_exact_where_the_striped_recurrence_is_not(tier):
    # A positive linear gap: one gap beats the mismatch.
    obj = tier._prepare_smith_waterman_farrar_score(b"A", b"B", gap_score=1)
    assert tier._smith_waterman_farrar_score_prepared(obj) == 1
    # A positive extend lets a long gap pay: A, five C against gaps, G.
    kw = dict(match_score=2, mismatch_score=-3, gap_open_score=-5, gap_extend_score=2)
    for preparer, scorer in LOCAL_AFFINE:
        obj = getattr(tier, preparer)("ACCCCCG", "AG", **kw)
        assert getattr(tier, scorer)(obj) == 7
    obj = tier._prepare_needleman_wunsch_affine_score("ACCCCCG", "AG", **kw)
    assert tier._smith_waterman_affine_score_prepared(obj) == 7


def test_one_affine_object_serves_both_algorithms(tier):
    query, target = "ACGTTGCAACGT" * 3, "ACGTACGT" * 2
    kw = dict(match_score=2, mismatch_score=-1, gap_open_score=-3, gap_extend_score=-1)
    local = tier.smith_waterman_score(query, target, **kw)
    glob = tier.needleman_wunsch_score(query, target, **kw)
    assert local != glob
    for preparer in AFFINE_PREPARERS:
        obj = getattr(tier, preparer)(query, target, **kw)
        # Alternating algorithms on one object: each call starts afresh.
        for _ in range(2):
            assert tier._needleman_wunsch_affine_score_prepared(obj) == glob
            assert tier._smith_waterman_affine_score_prepared(obj) == local
            assert tier._smith_waterman_affine_farrar_score_prepared(obj) == local


def test_gap_arguments_of_the_linear_preparer(tier):
    prepare = tier._prepare_smith_waterman_farrar_score
    obj = prepare("ACGT", "AGT", gap_open_score=-2)
    assert tier._smith_waterman_farrar_score_prepared(obj) == smith_waterman(
        "ACGT", "AGT", 2, -1, -2)
    for kw in [dict(gap_open_score=-2, gap_extend_score=-1), dict(gap_extend_score=-2)]:
        with pytest.raises(ValueError, match=f"^{LINEAR_GAPS}$"):
            prepare("ACGT", "AGT", **kw)
        for preparer in AFFINE_PREPARERS:
            getattr(tier, preparer)("ACGT", "AGT", **kw)
    # The linear-gaps check comes after the width and gap conversions and
    # before the intake.
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        prepare("ACGT", "AGT", gap_extend_score=-2, width=8.0)
    with pytest.raises(ValueError, match=f"^{LINEAR_GAPS}$"):
        prepare(b"ACGT", "AGT", gap_extend_score=-2)


@pytest.mark.parametrize("preparer", ("_prepare_smith_waterman_farrar_score",) + AFFINE_PREPARERS)
def test_argument_errors_of_the_preparers(tier, preparer):
    prepare = getattr(tier, preparer)
    with pytest.raises(ValueError, match=f"^{BAD_WIDTH}$"):
        prepare("AC", "AG", width=7)
    for width in (-1, 8.0, 2**32):
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            prepare("AC", "AG", width=width)
    for bad in (dict(gap_open_score=1.5), dict(gap_extend_score="x"),
                dict(gap_open_score=2**63)):
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            prepare("AC", "AG", **bad)
    with pytest.raises(TypeError):
        prepare("AC", "AG", match_score=2.0)
    with pytest.raises(TypeError):
        prepare("AC", "AG", 2)
    with pytest.raises(TypeError):
        prepare(b"AC", "AG")
    with pytest.raises(OverflowError):
        prepare("AC", "AG", match_score=2**62, mismatch_score=-(2**62))


def test_scoring_functions_take_only_their_class(tier):
    linear = tier._prepare_smith_waterman_farrar_score("AC", "AG")
    affine = tier._prepare_smith_waterman_affine_score("AC", "AG")
    for bad in (None, affine, "AC", 3):
        with pytest.raises(TypeError):
            tier._smith_waterman_farrar_score_prepared(bad)
    for scorer in ("_smith_waterman_affine_score_prepared",
                   "_smith_waterman_affine_farrar_score_prepared",
                   "_needleman_wunsch_affine_score_prepared"):
        for bad in (None, linear):
            with pytest.raises(TypeError):
                getattr(tier, scorer)(bad)
    for cls in (tier._PreparedAffineScore, tier._PreparedSmithWatermanFarrarScore):
        with pytest.raises(TypeError):
            cls()
    assert type(linear) is tier._PreparedSmithWatermanFarrarScore
    assert type(affine) is tier._PreparedAffineScore


@pytest.mark.parametrize("width", (8, 16, 32, 64))
def test_copies_score_like_their_source_and_independently(tier, width):
    require_hooks(tier)
    # 8-bit lanes take only small score bounds.
    query, target = ("ACGTA", "AGTA") if width == 8 else (
        "ACGTTGCA" * 5 + "A", "ACGGTCA" * 4)
    kw = dict(match_score=2, mismatch_score=-1, width=width)
    cases = [
        (tier._prepare_smith_waterman_farrar_score, tier._test_copy_prepared_score,
         [tier._smith_waterman_farrar_score_prepared], dict(gap_score=-1)),
        (tier._prepare_smith_waterman_farrar_score, tier._test_copy_prepared_score,
         [tier._smith_waterman_farrar_score_prepared], dict(gap_score=1)),
    ]
    for preparer in AFFINE_PREPARERS:
        for gaps in (dict(gap_open_score=-3, gap_extend_score=-1),
                     dict(gap_open_score=-5, gap_extend_score=1)):
            cases.append((getattr(tier, preparer), tier._test_copy_prepared_affine_score,
                          [tier._smith_waterman_affine_score_prepared,
                           tier._needleman_wunsch_affine_score_prepared], gaps))
    for prepare, copy, scorers, gaps in cases:
        for q, t in [(query, target), ("", target)]:
            source = prepare(q, t, **kw, **gaps)
            expected = [fn(source) for fn in scorers]
            twin = copy(source)
            assert twin is not source and type(twin) is type(source)
            assert [fn(twin) for fn in scorers] == expected
            del source
            assert [fn(twin) for fn in scorers] == expected
            assert [fn(copy(twin)) for fn in scorers] == expected


def test_affine_objects_serve_the_other_algorithm_on_its_own_lanes(tier):
    # A local object settles on 8-bit lanes that the global score of the
    # same pair cannot use (its gaps run far below -128), and a global
    # object's lanes serve the local score; positive gap scores take the
    # exact local road and the global kernel of the global lanes.
    rng = _rng("cross")
    for n, m in [(100, 100), (150, 40), (40, 150), (1, 200)]:
        query = bytes(rng.choice(b"ACGT") for _ in range(n))
        target = bytes(rng.choice(b"ACGT") for _ in range(m))
        for params in [(2, -1, -3, -1), (2, -1, -1, -3), (2, -3, -5, 2), (1, 2, 1, -1)]:
            _affine(tier, query, target, *params, None)


# Disjoint alphabets: only the core of the two sides can match, so with
# negative mismatch and gaps the local score is the core's length x match.
CORE, QUERY_FLANK, TARGET_FLANK = b"ACGT", b"HIKL", b"MNPQ"
BYTE_LANE_GAPS = ({"gap_score": -1}, {"gap_score": -7},
                  {"gap_open_score": -5, "gap_extend_score": -1},
                  {"gap_open_score": -1, "gap_extend_score": -3},
                  {"gap_open_score": -11, "gap_extend_score": -1})


def _core_pair(rng, core_len, query_len):
    def pick(alphabet, k):
        return bytes(rng.choice(alphabet) for _ in range(k))
    core = pick(CORE, core_len)
    at = rng.randrange(query_len - core_len + 1)
    q = pick(QUERY_FLANK, at) + core + pick(QUERY_FLANK, query_len - core_len - at)
    t = pick(TARGET_FLANK, rng.randrange(40)) + core + pick(TARGET_FLANK, rng.randrange(40))
    return q, t


@pytest.mark.parametrize("gaps", BYTE_LANE_GAPS, ids=str)
def test_local_objects_take_the_byte_lanes_of_their_one_shot_calls(tier, gaps):
    """Scores where the signed byte lanes stop (126-129), where the biased
    ones stop for each bias (254-256 with bias 1, 255 - bias around it),
    and with match 127 where the 16-bit lanes that take over stop too
    (32640 and past), over queries around the lane counts: every prepared
    local object (and the global score of the affine ones, and their
    copies) equals its one-shot call at every width, errors included,
    scored twice."""
    rng = _rng("byte lanes", str(gaps))
    affine = "gap_open_score" in gaps
    copy = None
    if "_test_find_scorer" in vars(tier):
        copy = tier._test_copy_prepared_affine_score if affine else tier._test_copy_prepared_score
    cases = [(1, mismatch, score) for mismatch in (-1, -4, -60, -127)
             for score in sorted({126, 127, 128, 129, 254, 255, 256,
                                  254 + mismatch, 255 + mismatch, 256 + mismatch})]
    cases += [(127, -1, core) for core in (1, 2, 256, 257, 258)]
    for match, mismatch, core in cases:
        query_len = rng.choice([n for n in (129, 255, 256, 257, 300) if n >= core])
        q, t = _core_pair(rng, core, query_len)
        score = core * match
        for width in WIDTHS:
            kw = dict(match_score=match, mismatch_score=mismatch, width=width, **gaps)
            case = (score, mismatch, width, query_len, len(t))
            local = _outcome(tier.smith_waterman_score, q, t, **kw)
            if not affine:
                obj = _outcome(tier._prepare_smith_waterman_farrar_score, q, t, **kw)
                if not isinstance(local, int):
                    assert obj == local, case
                    continue
                assert local == score, case
                objs = [obj] + ([copy(obj)] if copy else [])
                for o in objs:
                    fn = tier._smith_waterman_farrar_score_prepared
                    assert fn(o) == fn(o) == score, case
                continue
            glob = _outcome(tier.needleman_wunsch_score, q, t, **kw)
            for preparer, _ in LOCAL_AFFINE:
                obj = _outcome(getattr(tier, preparer), q, t, **kw)
                if not isinstance(local, int):
                    assert obj == local, case
                    continue
                assert local == score, case
                for o in [obj] + ([copy(obj)] if copy else []):
                    for _, scorer in LOCAL_AFFINE:
                        fn = getattr(tier, scorer)
                        assert fn(o) == fn(o) == score, (scorer,) + case
                    fn = tier._needleman_wunsch_affine_score_prepared
                    assert fn(o) == glob, case
