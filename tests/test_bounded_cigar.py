"""The bounded-memory CIGAR functions: the global CIGAR under its three
names and its digest (divide and conquer from 2^24 cells on), and the two
checkpointed affine CIGAR functions, against tests/reference.py."""

import random
import subprocess
import sys
import textwrap

import pytest

import reference
from conftest import child_script

GLOBAL_NAMES = ("needleman_wunsch_cigar", "needleman_wunsch_trace_cigar",
                "needleman_wunsch_trade_cigar")


def needs(module, *names):
    for name in names:
        if not hasattr(module, name):
            pytest.skip(f"{module.__name__} has no {name}")


def dna(rng, n, alphabet=b"ACGT"):
    return bytes(rng.choice(alphabet) for _ in range(n))


def global_cigar_agrees(tier, a, b, **kw):
    """The three names give one text; the digest is the reference's digest
    of it; the text re-scores to needleman_wunsch_score."""
    texts = {getattr(tier, name)(a, b, **kw) for name in GLOBAL_NAMES}
    assert len(texts) == 1
    text = texts.pop()
    assert tier._needleman_wunsch_cigar_digest(a, b, **kw) == reference.cigar_digest(text)
    gap = kw.get("gap_score", -1)
    score, qe, te = reference.rescore(reference.cigar_ops(text), a, b, 0, 0,
                                      kw.get("match_score", 2), kw.get("mismatch_score", -1),
                                      gap, local=False)
    assert (qe, te) == (len(tokens(a)), len(tokens(b)))
    # The score function keeps its own width floor for str; the score does
    # not depend on the width.
    plain = {k: v for k, v in kw.items() if k != "width"}
    assert score == tier.needleman_wunsch_score(a, b, **plain)
    return text


def tokens(x):
    return reference.tokens(x)


@pytest.mark.parametrize("a, b, kw, want", [
    (b"", b"ACG", {}, "3I"),
    (b"ACGTA", b"", {}, "5D"),
    (b"", b"", {}, ""),
    (b"A", b"AA", dict(match_score=2, mismatch_score=-1, gap_score=0), "1I1="),
    (b"ACGT", b"AGT", {}, "1=1D2="),
    ("ACGT", "AGT", {}, "1=1D2="),
    ([1, 2, 3, 4], (1, 3, 4), {}, "1=1D2="),
    ("\u0100\u0101", "\u0101", dict(width=8), "1D1="),
])
def test_global_cigar_table(tier, a, b, kw, want):
    needs(tier, *GLOBAL_NAMES)
    assert global_cigar_agrees(tier, a, b, **kw) == want


def test_global_cigar_digest_of_empty_text(tier):
    needs(tier, "_needleman_wunsch_cigar_digest")
    assert tier._needleman_wunsch_cigar_digest(b"", b"") == 4953163356653287321


def test_global_cigar_random_against_path_info(tier):
    """Below 2^24 cells the text is the path-information traceback's; every
    sign of the linear gap, every width the bound allows."""
    needs(tier, *GLOBAL_NAMES)
    rng = random.Random(23)
    for _ in range(60):
        a, b = dna(rng, rng.randrange(0, 90), b"ACG"), dna(rng, rng.randrange(0, 90), b"ACG")
        kw = dict(match_score=rng.choice([0, 1, 2, 3]), mismatch_score=rng.randrange(-3, 3),
                  gap_score=rng.randrange(-3, 3))
        for width in (None, 16, 32, 64):
            text = global_cigar_agrees(tier, a, b, width=width, **kw)
            assert text == tier.needleman_wunsch_path_info(a, b, width=width, **kw).cigar


def test_global_cigar_largest_full_route_equals_path_info(tier):
    needs(tier, "needleman_wunsch_cigar")
    rng = random.Random(4095)
    a, b = dna(rng, 4095), dna(rng, 4097)
    assert tier.needleman_wunsch_cigar(a, b) == tier.needleman_wunsch_path_info(a, b).cigar


@pytest.mark.parametrize("gap", [0, -1])
def test_global_cigar_divide_and_conquer_rescores(tier, gap):
    """4096 x 4096 symbols take divide and conquer; similar sequences (with
    long indels) and random ones both re-score to the optimum."""
    needs(tier, *GLOBAL_NAMES)
    rng = random.Random(4096 - gap)
    a = dna(rng, 4096)
    b = bytearray(a)
    for _ in range(300):
        b[rng.randrange(len(b))] = rng.choice(b"ACGT")
    b = bytes(b[:1000] + b[1200:] + dna(rng, 200))
    for x, y in ((a, b), (a, dna(rng, 4096))):
        global_cigar_agrees(tier, x, y, gap_score=gap)


def test_global_cigar_narrow_and_wide_widths_agree(tier):
    needs(tier, "needleman_wunsch_cigar")
    rng = random.Random(8)
    for _ in range(30):
        a, b = dna(rng, rng.randrange(1, 20)), dna(rng, rng.randrange(1, 20))
        assert (tier.needleman_wunsch_cigar(a, b, width=8)
                == tier.needleman_wunsch_cigar(a, b, width=64))


def test_global_cigar_routes_and_errors(tier):
    needs(tier, "needleman_wunsch_cigar")
    f = tier.needleman_wunsch_cigar
    # A positive gap: the path-information traceback's text.
    assert f(b"ACGT", b"TGCA", gap_score=1) == tier.needleman_wunsch_path_info(
        b"ACGT", b"TGCA", gap_score=1).cigar
    # Affine gaps: the affine traceback's text (tests/test_affine_paths.py).
    assert f(b"ACGT", b"AGT", gap_open_score=-3, gap_extend_score=-1) == "1=1D2="
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        f(b"A", b"A", width=-1)
    with pytest.raises(ValueError, match="width must be None, 0, 8, 16, 32, or 64"):
        f(b"A", b"A", width=12)
    with pytest.raises(TypeError, match="bytes and str inputs"):
        f(b"A", "A")
    with pytest.raises(TypeError):
        f(b"A", b"A", 2)


CHECKPOINT_TABLE = [
    # (query, target, (match, mismatch, open, extend), global, local)
    (b"ACGT", b"AGT", (2, -1, -3, -1), "1=1D2=", None),
    (b"GA", b"AAAA", (2, -1, -3, -1), "2I1X1=", None),
    (b"AAA", b"CCC", (2, -1, -3, -1), None, ""),
    (b"AAAA", b"AAAA", (0, 0, 0, 0), "4=", ""),
    (b"ACGT", b"TGCA", (1, 1, 1, 1), "4I4D", "4I3D"),
    (b"CAACA", b"CCACA", (2, -1, -1, -1), None, "1=1X3="),
    (b"AACCGGC", b"GAGACGC", (2, -1, -1, -1), "1I1=1I2=2D2=", "1=1I2=2D2="),
    (b"CC", b"AAAC", (2, -1, -3, -1), None, "1="),
    (b"A" * 50 + b"G" * 100 + b"C" * 50, b"A" * 50 + b"C" * 50, (2, -3, -5, -1),
     "50=100D50=", None),
    (b"", b"ACG", (2, -1, -3, -1), "3I", ""),
    (b"ACGT", b"", (2, -1, -3, -1), "4D", ""),
    (b"", b"", (2, -1, -3, -1), "", ""),
]


def checkpointed(tier, a, b, scores, local, **extra):
    match, mismatch, o, e = scores
    f = (tier._smith_waterman_affine_checkpointed_cigar if local
         else tier._needleman_wunsch_affine_checkpointed_cigar)
    return f(a, b, match_score=match, mismatch_score=mismatch, gap_open_score=o,
             gap_extend_score=e, **extra)


@pytest.mark.parametrize("a, b, scores, want_global, want_local", CHECKPOINT_TABLE)
def test_checkpointed_table(tier, a, b, scores, want_global, want_local):
    needs(tier, "_smith_waterman_affine_checkpointed_cigar",
          "_needleman_wunsch_affine_checkpointed_cigar")
    for local, want in ((False, want_global), (True, want_local)):
        if want is not None:
            assert checkpointed(tier, a, b, scores, local) == want
            assert checkpointed(tier, a, b, scores, local, width=64) == want


def test_checkpointed_against_full_matrix_reference(tier):
    """Every sign of the four scores; long queries against short targets
    cross many blocks (the interval grows as the square root of the query
    length); the text is the full-matrix affine traceback's."""
    needs(tier, "_smith_waterman_affine_checkpointed_cigar",
          "_needleman_wunsch_affine_checkpointed_cigar")
    rng = random.Random(107)
    shapes = [(rng.randrange(0, 40), rng.randrange(0, 40)) for _ in range(40)]
    shapes += [(300, 7), (1000, 3), (2000, 12), (257, 30), (5, 400)]
    for n, m in shapes:
        a, b = dna(rng, n, b"ACG"), dna(rng, m, b"ACG")
        scores = (rng.randrange(-1, 4), rng.randrange(-3, 3), rng.randrange(-4, 3),
                  rng.randrange(-3, 3))
        for local in (False, True):
            want = reference.traceback(a, b, scores[0], scores[1], gap_open=scores[2],
                                       gap_extend=scores[3], local=local, affine=True)[5]
            got = checkpointed(tier, a, b, scores, local)
            assert reference.cigar_ops(got) == want, (n, m, scores, local)


def test_checkpointed_linear_gap_runs_the_affine_recurrence(tier):
    needs(tier, "_needleman_wunsch_affine_checkpointed_cigar")
    rng = random.Random(5)
    for _ in range(10):
        a, b = dna(rng, rng.randrange(1, 60)), dna(rng, rng.randrange(1, 60))
        got = tier._needleman_wunsch_affine_checkpointed_cigar(a, b, gap_score=-2)
        want = reference.traceback(a, b, gap=-2, local=False, affine=True)[5]
        assert reference.cigar_ops(got) == want


def test_checkpointed_errors(tier):
    needs(tier, "_smith_waterman_affine_checkpointed_cigar")
    f = tier._smith_waterman_affine_checkpointed_cigar
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        f(b"A", b"A", width=8.0)
    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
        f(list(range(300)), [0])
    with pytest.raises(OverflowError, match="score bound"):
        f(b"A", b"A", match_score=2**62)
    assert f(iter([1, 2, 3]), [1, 2, 3]) == "3="


MEMORY_SCRIPT = textwrap.dedent("""
    import random, sys
    t = tier
    rng = random.Random(20000)
    a = bytes(rng.choice(b"ACGT") for _ in range(20000))
    b = bytes(rng.choice(b"ACGT") for _ in range(20000))
    f = getattr(t, sys.argv[1])
    def status_kib(field):
        with open("/proc/self/status") as fh:
            for line in fh:
                if line.startswith(field + ":"):
                    return int(line.split()[1])

    f(a[:50], b[:50])
    # The high-water mark restarts at the current resident size (a forked and
    # exec'd child inherits its parent's in ru_maxrss, so that is no measure).
    before = status_kib("VmRSS")
    with open("/proc/self/clear_refs", "w") as fh:
        fh.write("5")
    f(a, b)
    print(status_kib("VmHWM") - before)
""")


@pytest.mark.parametrize("name, limit_mb", [
    ("_smith_waterman_affine_checkpointed_cigar", 40),
    ("_needleman_wunsch_affine_checkpointed_cigar", 40),
    ("needleman_wunsch_cigar", 8),
])
@pytest.mark.child_process
def test_peak_memory_at_20000_by_20000(tier, name, limit_mb):
    """Peak resident growth in a fresh process (ru_maxrss, KiB); a full
    direction matrix would take 400 MB."""
    needs(tier, name)
    out = subprocess.run([sys.executable, "-c", child_script(tier, MEMORY_SCRIPT), name],
                         capture_output=True, text=True, check=True)
    grown_kib = int(out.stdout.strip())
    assert grown_kib <= limit_mb * 1024, f"{name} grew by {grown_kib} KiB"


@pytest.mark.parametrize("a, b, kw, want", [
    (b"AB", b"ACB", dict(match_score=2, mismatch_score=-1, gap_score=0), "1=1I1="),
    (b"CACA", b"ACCA", {}, "1=1I2="),
    (b"AA", b"A", {}, "1="),
    (b"", b"ACG", {}, ""),
    (b"ACG", b"", {}, ""),
    (b"AC", b"GT", {}, ""),
    (b"AAAA", b"CCCC", dict(mismatch_score=0), ""),
])
def test_trade_cigar_table(tier, a, b, kw, want):
    needs(tier, "smith_waterman_trade_cigar")
    assert tier.smith_waterman_trade_cigar(a, b, **kw) == want


def test_trade_cigar_window_method_random(tier):
    """g <= 0: the text never begins or ends with a gap, ends at the end cell
    of smith_waterman_path_info and re-scores from there to the local score;
    width 8 and width 64 agree where the bound allows 8."""
    needs(tier, "smith_waterman_trade_cigar")
    rng = random.Random(108)
    cases = [(rng.randrange(0, 80), rng.randrange(0, 80)) for _ in range(80)]
    cases += [(3000, 3000), (200, 4000)]
    for n, m in cases:
        a, b = dna(rng, n, b"ACG"), dna(rng, m, b"ACG")
        if rng.random() < 0.5 and m >= 20:
            a = b[5:m - 5] + a
        kw = dict(match_score=rng.choice([1, 2, 3]), mismatch_score=rng.randrange(-3, 1),
                  gap_score=rng.randrange(-3, 1))
        text = tier.smith_waterman_trade_cigar(a, b, **kw)
        score = tier.smith_waterman_score(a, b, **kw)
        if score == 0:
            assert text == ""
            continue
        ops = reference.cigar_ops(text)
        assert ops[0] not in "ID" and ops[-1] not in "ID"
        info = tier.smith_waterman_path_info(a, b, **kw)
        qs = info.query_end - sum(op != "I" for op in ops)
        ts = info.target_end - sum(op != "D" for op in ops)
        got, qe, te = reference.rescore(ops, a, b, qs, ts, kw["match_score"],
                                        kw["mismatch_score"], kw["gap_score"])
        assert (got, qe, te) == (score, info.query_end, info.target_end)
        if (n + m) * 3 < 128:
            assert tier.smith_waterman_trade_cigar(a, b, width=8, **kw) == \
                tier.smith_waterman_trade_cigar(a, b, width=64, **kw)


def test_trade_cigar_other_gaps_take_the_local_cigar(tier):
    needs(tier, "smith_waterman_trade_cigar")
    rng = random.Random(9)
    for _ in range(20):
        a, b = dna(rng, rng.randrange(0, 40)), dna(rng, rng.randrange(0, 40))
        gap = rng.randrange(1, 3)
        assert tier.smith_waterman_trade_cigar(a, b, gap_score=gap) == \
            tier.smith_waterman_path_info(a, b, gap_score=gap).cigar
    assert tier.smith_waterman_trade_cigar(b"AC", b"AC", gap_open_score=-3,
                                           gap_extend_score=-1) == "2="
    # Errors of the window route propagate, with no fallback.
    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
        tier.smith_waterman_trade_cigar(list(range(300)), [0])
    assert tier.smith_waterman_trade_cigar(iter([1, 2, 3]), [1, 2, 3]) == "3="


@pytest.mark.child_process
def test_trade_cigar_peak_memory_at_20000_by_20000(tier):
    test_peak_memory_at_20000_by_20000(tier, "smith_waterman_trade_cigar", 8)
