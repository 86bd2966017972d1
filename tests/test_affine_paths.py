"""Affine-gap paths, path information, CIGAR texts and the prepared affine
CIGAR: the tie and border examples, then every road against the score
functions, re-scoring and (for short sides) tests/reference.py."""

import random

import pytest

import reference
from agreement import affine_route, same_as_full_matrix

LOCAL = dict(path="smith_waterman_path", info="smith_waterman_path_info",
             cigar="smith_waterman_cigar", score="smith_waterman_score",
             prepare="_prepare_smith_waterman_affine_cigar",
             traced="_smith_waterman_affine_cigar_prepared", local=True)
GLOBAL = dict(path="needleman_wunsch_path", info="needleman_wunsch_path_info",
              cigar="needleman_wunsch_cigar", score="needleman_wunsch_score",
              prepare="_prepare_needleman_wunsch_affine_cigar",
              traced="_needleman_wunsch_affine_cigar_prepared", local=False)


def needs(module, *names):
    for name in names:
        if not hasattr(module, name):
            pytest.skip(f"{module.__name__} has no {name}")


def kw(scores):
    m, x, o, e = scores
    return dict(match_score=m, mismatch_score=x, gap_open_score=o, gap_extend_score=e)


def spans(r):
    return (r.score, r.query_start, r.query_end, r.target_start, r.target_end)


# (local, query, target, (match, mismatch, open, extend), cigar, score, query span, target span)
EXAMPLES = [
    (True, b"CC", b"AAAC", (2, -1, -3, -1), "1=", 2, (0, 1), (3, 4)),
    (True, b"AA", b"A", (2, -1, -3, -1), "1=", 2, (0, 1), (0, 1)),
    (True, b"CAACA", b"CCACA", (2, -1, -1, -2), "1=1X3=", 7, (0, 5), (0, 5)),
    # extend < open: each gap symbol reopens.
    (True, b"AACCGGC", b"GAGACGC", (2, -1, -1, -2), "1=1I1=1D1=1D2=", 7, (0, 7), (1, 7)),
    (True, b"AC", b"AG", (1, 1, -2, -1), "1=1X", 2, (0, 2), (0, 2)),
    (True, b"A", b"C", (2, -1, 3, 1), "1D", 3, (0, 1), (1, 1)),
    (True, b"", b"ACG", (2, -1, -3, -1), "", 0, (0, 0), (0, 0)),
    (False, b"", b"ACG", (2, -1, -3, -1), "3I", -5, (0, 0), (0, 3)),
    (False, b"ACG", b"", (2, -1, -3, -1), "3D", -5, (0, 3), (0, 0)),
    (False, b"", b"", (2, -1, -3, -1), "", 0, (0, 0), (0, 0)),
    (False, b"A", b"AAA", (2, -1, -3, -1), "2I1=", -2, (0, 1), (0, 3)),
    (False, b"AAA", b"A", (2, -1, -3, -1), "2D1=", -2, (0, 3), (0, 1)),
    (False, b"AC", b"CA", (1, -1, -1, 0), "1I1=1D", -1, (0, 2), (0, 2)),
    (False, b"AAA", b"B", (2, -3, -1, -5), "1I3D", -4, (0, 3), (0, 1)),
    # The band's alignment (w = 33 < 35) among equally scored ones.
    (False, b"a" * 33 + b"b", b"b" * 34 + b"a", (1, -1, -1, 0), "33D1=34I", -1, (0, 34), (0, 35)),
]


@pytest.mark.parametrize("case", EXAMPLES, ids=lambda c: f"{c[1][:8]!r}-{c[2][:8]!r}")
def test_examples(tier, case):
    local, q, t, scores, cigar, score, qs, ts = case
    f = LOCAL if local else GLOBAL
    needs(tier, f["info"], f["cigar"], f["prepare"])
    info = getattr(tier, f["info"])(q, t, **kw(scores))
    # The CIGAR texts are every tier's; the path information is the same
    # record where it has no band or comes from the same route.
    route = affine_route(tier, "path_info", *scores[2:])
    if route == "band" or (route == "full" and min(len(q), len(t)) <= 32):
        assert (info.cigar, info.score, (info.query_start, info.query_end),
                (info.target_start, info.target_end)) == (cigar, score, qs, ts)
    assert info.score == score
    assert getattr(tier, f["cigar"])(q, t, **kw(scores)) == cigar
    assert getattr(tier, f["traced"])(getattr(tier, f["prepare"])(q, t, **kw(scores))) == cigar


def test_band_examples_with_equal_gaps_stay_affine(tier):
    """The prepared route keeps equal gap scores affine: the ties of the
    affine recurrence (extension before opening)."""
    needs(tier, "_prepare_smith_waterman_affine_cigar")
    p = tier._prepare_smith_waterman_affine_cigar
    t = tier._smith_waterman_affine_cigar_prepared
    assert t(p(b"CAACA", b"CCACA", mismatch_score=-1, gap_score=-1)) == "1=1X3="
    assert t(p(b"AACCGGC", b"GAGACGC", mismatch_score=-1, gap_score=-1)) == "1=1I2=2D2="


def test_path_function_examples(tier):
    needs(tier, "smith_waterman_path", "needleman_wunsch_path")
    # A positive gap: the exact local optimum, which a striped fill starting
    # its gaps at 0 would miss.
    r = tier.smith_waterman_path(b"AB", b"CB", match_score=1, mismatch_score=-1,
                                 gap_open_score=-2, gap_extend_score=1)
    assert r.score == 1 == tier.smith_waterman_score(b"AB", b"CB", match_score=1,
                                                      mismatch_score=-1, gap_open_score=-2,
                                                      gap_extend_score=1)
    r = tier.needleman_wunsch_path(b"AAA", b"", gap_open_score=-1, gap_extend_score=-5)
    assert (r.operations, r.score) == ("DDD", -11)
    assert r.score == tier.needleman_wunsch_score(b"AAA", b"", gap_open_score=-1,
                                                  gap_extend_score=-5)
    r = tier.needleman_wunsch_path("", "xyz", gap_open_score=-2, gap_extend_score=-1)
    assert (r.operations, r.score, r.aligned_query, r.aligned_target) == ("III", -4, "---", "xyz")
    r = tier.smith_waterman_path((1, 2, 3), (2, 3), gap_open_score=-3, gap_extend_score=-1)
    assert (r.operations, r.aligned_query, r.aligned_target) == ("==", (2, 3), (2, 3))
    # gap_open_score alone is linear; gap_extend_score alone is affine.
    assert tier.needleman_wunsch_path(b"AAA", b"A", gap_extend_score=-5).operations == "D=D"
    assert tier.needleman_wunsch_path(b"AAAA", b"A", gap_extend_score=0).score == 1


SCORES = [(2, -1, -3, -1), (1, -1, -1, 0), (2, -1, -1, -3), (1, 1, -2, -1), (2, -2, 1, -1),
          (1, -1, -1, 2), (3, 1, 2, 1), (1, -3, 0, -2), (2, -1, -5, 0), (1, 0, -1, -2)]


def dna(rng, n, alphabet=b"ACGT"):
    return bytes(rng.choice(alphabet) for _ in range(n))


def mutate(rng, s, rate=0.1):
    out = bytearray()
    for c in s:
        r = rng.random()
        if r < rate / 3:
            continue
        if r < 2 * rate / 3:
            out.append(rng.choice(b"ACGT"))
        elif r < rate:
            out += bytes([c, rng.choice(b"ACGT")])
        else:
            out.append(c)
    return bytes(out)


def agree(tier, f, q, t, scores, want_reference):
    """Every road of one alignment kind on one pair."""
    k = kw(scores)
    want = getattr(tier, f["score"])(q, t, **k)
    info = getattr(tier, f["info"])(q, t, **k)
    assert info.score == want
    cigar = getattr(tier, f["cigar"])(q, t, **k)
    prepared = getattr(tier, f["prepare"])(q, t, **k)
    assert getattr(tier, f["traced"])(prepared) == cigar
    # The CIGAR functions trace as _tiera's path information does.
    if affine_route(tier, "path_info", *scores[2:]) == "band":
        assert cigar == info.cigar
    ops = reference.cigar_ops(info.cigar)
    assert ops == info.operations
    got = reference.rescore(ops, q, t, info.query_start, info.target_start, *scores[:2],
                            gap_open=scores[2], gap_extend=scores[3], local=f["local"])
    assert got == (want, info.query_end, info.target_end)
    path = getattr(tier, f["path"])(q, t, **k)
    assert path.score == want
    got = reference.rescore(path.operations, q, t, path.query_start, path.target_start,
                            *scores[:2], gap_open=scores[2], gap_extend=scores[3],
                            local=f["local"])
    assert got == (want, path.query_end, path.target_end)
    if not f["local"]:
        assert (info.query_end, info.target_end) == (len(q), len(t))
    if want_reference:
        ref = reference.traceback(q, t, *scores[:2], gap_open=scores[2], gap_extend=scores[3],
                                  local=f["local"], affine=True)
        if same_as_full_matrix(tier, "path_info", *scores[2:], len(q), len(t)):
            assert spans(info) + (info.operations,) == ref
        if same_as_full_matrix(tier, "path", *scores[2:], len(q), len(t)):
            assert spans(path) + (path.operations,) == ref


@pytest.mark.parametrize("f", [LOCAL, GLOBAL], ids=["local", "global"])
def test_random_pairs_agree(tier, f):
    needs(tier, f["info"], f["path"], f["prepare"])
    rng = random.Random(24 + f["local"])
    for k in range(70):
        scores = SCORES[k % len(SCORES)]
        alphabet = b"AC" if k % 3 == 0 else b"ACGT"
        if k % 5 == 4:
            q = dna(rng, rng.randrange(34, 300), alphabet)
            t = mutate(rng, q) if k % 2 else dna(rng, rng.randrange(34, 300), alphabet)
        else:
            q = dna(rng, rng.randrange(0, 40), alphabet)
            t = dna(rng, rng.randrange(0, 40), alphabet)
        agree(tier, f, q, t, scores, min(len(q), len(t)) <= 32)


@pytest.mark.parametrize("f", [LOCAL, GLOBAL], ids=["local", "global"])
def test_long_similar_pairs_take_the_band(tier, f):
    needs(tier, f["info"], f["path"], f["prepare"])
    rng = random.Random(7)
    for scores in ((2, -1, -3, -1), (1, -1, -1, 0), (2, -2, -1, -4), (1, -1, 1, -1)):
        q = dna(rng, 1000)
        agree(tier, f, q, mutate(rng, q), scores, False)


def test_widths_and_input_kinds(tier):
    needs(tier, "smith_waterman_path_info", "needleman_wunsch_path")
    q, t = b"GATTACAGATTACA", b"GATCACAGTTACA"
    for f in (LOCAL, GLOBAL):
        k = kw((2, -1, -3, -1))
        base = getattr(tier, f["info"])(q, t, **k)
        for width in (8, 16, 32, 64):
            assert getattr(tier, f["info"])(q, t, width=width, **k).cigar == base.cigar
            assert getattr(tier, f["path"])(q, t, width=width, **k).operations == base.operations
            assert getattr(tier, f["cigar"])(q, t, width=width, **k) == base.cigar
        for kind in (q.decode(), list(q), iter(list(q))):
            other = t.decode() if isinstance(kind, str) else list(t)
            assert getattr(tier, f["info"])(kind, other, **k).cigar == base.cigar
    # Pairs long enough for the band with a score bound below 128, so the
    # automatic width is 8: every width gives the same texts.
    rng = random.Random(8)
    for k in range(12):
        q = dna(rng, rng.randrange(34, 60))
        t = mutate(rng, q) if k % 2 else dna(rng, rng.randrange(34, 60))
        scores = [(1, -1, -1, 0), (1, 0, -1, -1), (1, -1, 1, -1)][k % 3]
        unit = kw(scores)
        # A striped record follows the lanes of its width; the others do not.
        info_fixed = affine_route(tier, "path_info", *scores[2:]) != "striped"
        path_fixed = affine_route(tier, "path", *scores[2:]) != "striped"
        for f in (LOCAL, GLOBAL):
            texts = {(getattr(tier, f["info"])(q, t, width=width, **unit).cigar
                      if info_fixed else None,
                      getattr(tier, f["cigar"])(q, t, width=width, **unit),
                      getattr(tier, f["traced"])(getattr(tier, f["prepare"])(
                          q, t, width=width, **unit)),
                      getattr(tier, f["path"])(q, t, width=width, **unit).operations
                      if path_fixed else None)
                     for width in (None, 8, 16, 64)}
            assert len(texts) == 1
            info, cigar, traced, ops = texts.pop()
            assert cigar == traced
            if affine_route(tier, "path_info", *scores[2:]) == "band":
                assert info == cigar
    # U+0100 under an 8-bit score bound: the path functions need 16-bit
    # tokens, the path-information and CIGAR functions read channel ids.
    q, t = "\u0100b\u0100", "\u0100\u0100"
    ref = reference.traceback(q, t, gap_open=-3, gap_extend=-1, local=False, affine=True)
    assert tier.smith_waterman_path_info(q, t, width=8, **kw((2, -1, -3, -1))).score == 2
    assert reference.cigar_ops(tier.needleman_wunsch_cigar(q, t, width=8,
                                                           **kw((2, -1, -3, -1)))) == ref[5]
    with pytest.raises(ValueError, match="^width cannot be narrower"):
        tier.smith_waterman_path(q, t, width=8, **kw((2, -1, -3, -1)))


@pytest.mark.parametrize("fn", ["smith_waterman_path", "needleman_wunsch_path_info",
                                "smith_waterman_cigar", "_needleman_wunsch_cigar_digest",
                                "_prepare_smith_waterman_affine_cigar"])
def test_errors(tier, fn):
    needs(tier, fn)
    f = getattr(tier, fn)
    k = kw((2, -1, -3, -1))
    with pytest.raises(TypeError, match="^bytes and str inputs"):
        f(b"A", "A", **k)
    with pytest.raises(ValueError, match="^Farrar token channel supports at most 256 distinct symbols$"):
        f(list(range(200)), list(range(150, 257)), **k)
    with pytest.raises(OverflowError, match="64-bit kernel capacity"):
        f(b"AC", b"AC", match_score=2**62, gap_open_score=-3, gap_extend_score=-1)
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        f(b"A", b"A", gap_extend_score=1.5)


@pytest.mark.parametrize("fn", ["smith_waterman_path_info", "needleman_wunsch_cigar",
                                "smith_waterman_path"])
def test_huge_matrix_raises_memory_error_first(tier, fn):
    """(n + 1) x (m + 1) direction bytes beyond the address space: MemoryError
    before any score pass or allocation."""
    needs(tier, fn)
    big = b"A" * (1 << 24)
    with pytest.raises(MemoryError):
        getattr(tier, fn)(big, big, gap_open_score=-3, gap_extend_score=-1)


def test_digests_follow_the_texts(tier):
    needs(tier, "_smith_waterman_cigar_digest", "_needleman_wunsch_cigar_digest")
    rng = random.Random(3)
    for _ in range(10):
        q, t = dna(rng, rng.randrange(0, 30)), dna(rng, rng.randrange(0, 30))
        for f, digest in ((LOCAL, tier._smith_waterman_cigar_digest),
                          (GLOBAL, tier._needleman_wunsch_cigar_digest)):
            text = getattr(tier, f["cigar"])(q, t, gap_open_score=-3, gap_extend_score=-1)
            assert digest(q, t, gap_open_score=-3, gap_extend_score=-1) == \
                reference.cigar_digest(text)


def test_prepared_objects(tier):
    needs(tier, "_PreparedAffineCigar", "_prepare_smith_waterman_affine_cigar")
    ps, pn = tier._prepare_smith_waterman_affine_cigar, tier._prepare_needleman_wunsch_affine_cigar
    ts, tn = tier._smith_waterman_affine_cigar_prepared, tier._needleman_wunsch_affine_cigar_prepared
    q, t = b"ACGTTGCAACGT", b"ACGTGCAACCGT"
    a = ps(q, t, gap_open_score=-3, gap_extend_score=-1)
    assert type(a) is tier._PreparedAffineCigar
    assert ts(a) == ts(a) == tier.smith_waterman_cigar(q, t, gap_open_score=-3, gap_extend_score=-1)
    if hasattr(tier, "_test_copy_prepared_affine_cigar"):
        assert ts(tier._test_copy_prepared_affine_cigar(a)) == ts(a)
    assert ts(ps(b"", b"ACG")) == ""
    assert tn(pn(b"", b"ACG", gap_open_score=-3, gap_extend_score=-1)) == "3I"
    for bad in (None, tier.smith_waterman_path_info(b"A", b"A"), b"A"):
        with pytest.raises(TypeError):
            ts(bad)
        with pytest.raises(TypeError):
            tn(bad)
    with pytest.raises(TypeError):
        tier._PreparedAffineCigar()


def test_prepared_object_traced_as_the_other_alignment(tier):
    """The other tracer computes its own alignment's score: a global score
    below 1 traced locally still finds the local match, and a local score
    traced globally gives the global text."""
    needs(tier, "_prepare_needleman_wunsch_affine_cigar")
    ps, pn = tier._prepare_smith_waterman_affine_cigar, tier._prepare_needleman_wunsch_affine_cigar
    ts, tn = tier._smith_waterman_affine_cigar_prepared, tier._needleman_wunsch_affine_cigar_prepared
    assert ts(pn(b"ACGT", b"TTTTTTACGTTTTTTT", gap_open_score=-3, gap_extend_score=-1)) == "4="
    rng = random.Random(11)
    for k in range(12):
        scores = SCORES[k % len(SCORES)]
        q = dna(rng, rng.randrange(0, 80))
        t = mutate(rng, q) if k % 2 else dna(rng, rng.randrange(0, 80))
        assert ts(pn(q, t, **kw(scores))) == tier.smith_waterman_cigar(q, t, **kw(scores))
        assert tn(ps(q, t, **kw(scores))) == tier.needleman_wunsch_cigar(q, t, **kw(scores))
