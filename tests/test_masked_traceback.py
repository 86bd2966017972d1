"""Local alignments with a linear gap of at most 0: smith_waterman_path,
smith_waterman_path_info, smith_waterman_cigar, smith_waterman_trace_cigar
and _smith_waterman_cigar_digest.  On _tiera they run the masked striped
traceback; every one must report the full-matrix alignment of
tests/reference.py exactly (score, spans, operations) at every width."""

import random
import shutil
import subprocess
import sys
import textwrap

import pytest

import reference as ref
from conftest import BUILT, in_ci
from kinds import input_kinds

PROCESSOR = "x86 AVX-512BWVL backend is not available on this machine"
# The path functions rebuild the caller's values, so a str needs tokens of
# its storage kind; the CIGAR functions read channel ids only.
STR_FLOOR = {"2-byte str": 16, "4-byte str": 32}


@pytest.fixture
def m(tier):
    if not hasattr(tier, "smith_waterman_cigar"):
        pytest.skip(f"{tier.__name__} has no local CIGAR functions")
    return tier


def widths_allowed(query, target, match, mismatch, gap):
    bound = (len(query) + len(target)) * max(abs(match), abs(mismatch), abs(gap))
    return [w for w, top in ((8, 128), (16, 32768), (32, 2**31), (64, 2**63)) if bound < top]


def run_length(ops):
    out, k = [], 0
    while k < len(ops):
        run = 1
        while k + run < len(ops) and ops[k + run] == ops[k]:
            run += 1
        out.append(f"{run}{ops[k]}")
        k += run
    return "".join(out)


def check_all_forms(m, query, target, match, mismatch, gap, width, path_width_ok=True):
    """Every function against the reference traceback, and against each
    other; the path re-scores to the score function's value."""
    kw = dict(match_score=match, mismatch_score=mismatch, gap_score=gap, width=width)
    want = ref.traceback(query, target, match, mismatch, gap, local=True)
    score, qs, qe, ts, te, ops = want
    cigar = m.smith_waterman_cigar(query, target, **kw)
    assert cigar == run_length(ops), (cigar, want)
    assert m.smith_waterman_trace_cigar(query, target, **kw) == cigar
    assert m._smith_waterman_cigar_digest(query, target, **kw) == ref.cigar_digest(cigar)
    info = m.smith_waterman_path_info(query, target, **kw)
    assert (info.score, info.query_start, info.query_end, info.target_start, info.target_end,
            info.operations) == want
    assert info.cigar == cigar
    score_kw = kw if path_width_ok else dict(kw, width=None)  # the same width floor
    assert m.smith_waterman_score(query, target, **score_kw) == score
    if ops:
        assert ref.rescore(ops, query, target, qs, ts, match, mismatch, gap) == (score, qe, te)
    if not path_width_ok:
        with pytest.raises(ValueError, match="narrower than the automatically selected"):
            m.smith_waterman_path(query, target, **kw)
        return
    path = m.smith_waterman_path(query, target, **kw)
    assert (path.score, path.query_start, path.query_end, path.target_start, path.target_end,
            path.operations) == want


# (query, target, match, mismatch, gap, score, query span, target span, operations)
TABLE = [
    (b"ACGT", b"AGT", 2, -1, -1, 5, (0, 4), (0, 3), "=D=="),
    (b"GATTACA", b"GCATGCT", 2, -1, -1, 5, (0, 3), (0, 4), "=I=="),
    (b"CACA", b"ACCA", 2, -1, -1, 5, (0, 4), (1, 4), "=D=="),
    (b"A", b"AA", 1, -1, -1, 1, (0, 1), (0, 1), "="),
    (b"AA", b"A", 1, -1, -1, 1, (0, 1), (0, 1), "="),
    (b"ACGT", b"TTTT", 2, -1, -1, 2, (3, 4), (0, 1), "="),
    (b"AXB", b"AYB", 1, -1, 0, 2, (0, 3), (0, 3), "=ID="),
    (b"AC", b"GT", 1, -1, -1, 0, (0, 0), (0, 0), ""),
    (b"", b"ACG", 2, -1, -1, 0, (0, 0), (0, 0), ""),
    (b"ACG", b"", 2, -1, -1, 0, (0, 0), (0, 0), ""),
]


@pytest.mark.parametrize("case", TABLE, ids=[f"{c[0]}/{c[1]}" for c in TABLE])
def test_examples_at_every_width(m, case):
    query, target, match, mismatch, gap, score, qspan, tspan, ops = case
    for width in [None] + widths_allowed(query, target, match, mismatch, gap):
        kw = dict(match_score=match, mismatch_score=mismatch, gap_score=gap, width=width)
        path = m.smith_waterman_path(query, target, **kw)
        assert (path.score, path.query_start, path.query_end, path.target_start,
                path.target_end, path.operations) == (score, *qspan, *tspan, ops)
        info = m.smith_waterman_path_info(query, target, **kw)
        assert (info.score, info.query_start, info.query_end, info.target_start,
                info.target_end, info.operations) == (score, *qspan, *tspan, ops)
        cigar = m.smith_waterman_cigar(query, target, **kw)
        assert cigar == info.cigar == m.smith_waterman_trace_cigar(query, target, **kw)
        assert ref.cigar_ops(cigar) == ops
        assert (info.matches, info.mismatches, info.insertions, info.deletions,
                info.aligned_length) == (ops.count("="), ops.count("X"), ops.count("I"),
                                         ops.count("D"), len(ops))
        check_all_forms(m, query, target, match, mismatch, gap, width)


def test_named_cigars_and_empty_results(m):
    assert m.smith_waterman_cigar(b"ACGT", b"AGT") == "1=1D2="
    assert m.smith_waterman_cigar(b"GATTACA", b"GCATGCT") == "1=1I2="
    assert m.smith_waterman_cigar(b"AXB", b"AYB", match_score=1, gap_score=0) == "1=1I1D1="
    for q, t in [(b"AC", b"GT"), (b"", b"ACG"), (b"", b""), ("", "abc"), ([], [1])]:
        kw = dict(match_score=1) if q == b"AC" else {}
        assert m.smith_waterman_cigar(q, t, **kw) == ""
        info = m.smith_waterman_path_info(q, t, **kw)
        assert (info.score, info.query_start, info.query_end, info.target_start,
                info.target_end, info.operations, info.cigar, info.matches,
                info.aligned_length) == (0, 0, 0, 0, 0, "", "", 0, 0)
        path = m.smith_waterman_path(q, t, **kw)
        assert (path.score, path.operations) == (0, "")
        assert path.aligned_query == (() if isinstance(q, list) else q[:0])


def test_digests(m):
    assert m._smith_waterman_cigar_digest(b"", b"ACG") == 4953163356653287321
    assert m._smith_waterman_cigar_digest(b"AAA", b"AAA") == 3418637081447878351
    rng = random.Random(5)
    for _ in range(30):
        q = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 40)))
        t = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 40)))
        d = m._smith_waterman_cigar_digest(q, t, gap_score=-2)
        assert d == ref.cigar_digest(m.smith_waterman_cigar(q, t, gap_score=-2))
        assert 0 <= d < 2**64


def test_lone_gap_open_is_linear_and_positive_gaps_use_the_full_matrix(m):
    kw = dict(gap_score=5, gap_open_score=-2)
    assert m.smith_waterman_cigar(b"ACGT", b"AGT", **kw) == "2="  # a gap of -2 does not pay
    assert m.smith_waterman_cigar(b"ACGT", b"AGT", gap_score=5, gap_open_score=-1) == "1=1D2="
    both = dict(gap_open_score=-1, gap_extend_score=-1)
    assert m.smith_waterman_cigar(b"ACGT", b"AGT", **both) == "1=1D2="
    rng = random.Random(9)
    for _ in range(20):
        q = bytes(rng.choice(b"AC") for _ in range(rng.randrange(1, 20)))
        t = bytes(rng.choice(b"AC") for _ in range(rng.randrange(1, 20)))
        for g in (1, 2):
            info = m.smith_waterman_path_info(q, t, gap_score=g)
            assert info.operations == ref.traceback(q, t, gap=g, local=True)[5]
            assert m.smith_waterman_cigar(q, t, gap_score=g) == info.cigar


def test_argument_and_input_errors(m):
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        m.smith_waterman_cigar(b"A", b"A", width=-1)
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        m._smith_waterman_cigar_digest(b"A", b"A", width=8.0)
    with pytest.raises(ValueError, match="width must be None, 0, 8, 16, 32, or 64"):
        m.smith_waterman_cigar(b"A", b"A", width=12)
    with pytest.raises(TypeError, match="bytes and str inputs"):
        m.smith_waterman_trace_cigar(b"A", "A")
    with pytest.raises(TypeError):
        m.smith_waterman_cigar(b"A", b"A", 2)
    with pytest.raises(ValueError, match="at most 256 distinct symbols"):
        m.smith_waterman_cigar(list(range(200)), list(range(100, 357)))
    with pytest.raises(OverflowError, match="64-bit kernel capacity"):
        m.smith_waterman_cigar(b"A", b"A", match_score=2**62)
    # Affine gaps take the affine traceback (tests/test_affine_paths.py).
    assert m.smith_waterman_cigar(b"A", b"A", gap_open_score=-3, gap_extend_score=-1) == "1="
    # U+0100 under an 8-bit score bound: the CIGAR routes build no token
    # pair, so width 8 serves them; the path needs 16-bit tokens.
    q, t = "\u0100b\u0100", "\u0100\u0100"
    assert m.smith_waterman_cigar(q, t, width=8) == "1=1D1="
    assert m.smith_waterman_path_info(q, t, width=8).cigar == "1=1D1="
    with pytest.raises(ValueError, match="narrower than the automatically selected"):
        m.smith_waterman_path(q, t, width=8)


def test_iterators_are_read_once(m):
    assert m.smith_waterman_cigar(iter([1, 2, 3]), [1, 2, 3]) == "3="
    assert m._smith_waterman_cigar_digest(iter([1, 2, 3]), (1, 2, 3)) == ref.cigar_digest("3=")


def test_planes_beyond_memory_raise_memory_error(m):
    big = b"A" * 17_000_000
    with pytest.raises(MemoryError):
        m.smith_waterman_cigar(big, big)
    with pytest.raises(MemoryError):
        m.smith_waterman_path_info(big, big)


def _lengths():
    out = set()
    for lanes in (64, 32, 16, 8):
        out.update({lanes - 1, lanes, lanes + 1, 2 * lanes + 1, 3 * lanes})
    return sorted(out) + [300, 1025]


@pytest.mark.parametrize("n", _lengths())
def test_differential_against_the_full_matrix(m, n):
    rng = random.Random(1000 + n)
    kinds = list(input_kinds(rng, 1))
    reps = 6 if n < 300 else 2
    for rep in range(reps):
        m_len = rng.choice([0, 1, rng.randrange(2, 40), rng.randrange(40, 401)])
        if n * m_len > 120_000:
            m_len = 120_000 // n
        kind = kinds[(n + rep) % len(kinds)]
        alphabet = rng.choice([2, 4, 20])
        query = input_kinds(rng, n, alphabet)[kind]
        target = input_kinds(rng, m_len, alphabet)[kind]
        gap = rng.randrange(-3, 1)
        mismatch = rng.randrange(-3, 3)
        match = rng.choice([1, 2, 3])
        width = rng.choice([None, 16, 32, 64])
        ok = width is None or width >= STR_FLOOR.get(kind.replace(" subclass", ""), 0)
        if kind == "str subclass":
            ok = True
        check_all_forms(m, query, target, match, mismatch, gap, width, path_width_ok=ok)


def test_similar_long_pairs_and_vertical_runs(m):
    """Long gaps along the query cross many lanes and segments; with gap 0
    vertical and horizontal gaps tie often."""
    rng = random.Random(77)
    for n in (63, 64, 65, 129, 257):
        base = [rng.choice(b"ACGT") for _ in range(n)]
        query = bytes(base)
        cut = rng.randrange(1, n - 1)
        target = bytes(base[:cut // 2] + base[cut:])
        for gap in (0, -1):
            for width in (None, 8, 16, 64):
                if width == 8 and (len(query) + len(target)) * 2 >= 128:
                    continue
                check_all_forms(m, query, target, 2, -1, gap, width)


def test_processor_check_comes_after_the_conversions():
    qemu = shutil.which("qemu-x86_64")
    if "_tiera" not in BUILT:
        pytest.skip("_tiera not built")
    if qemu is None:
        if in_ci():
            pytest.fail("qemu-x86_64 is required in CI")
        pytest.skip("qemu-x86_64 not installed")
    script = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(__import__('pathlib').Path(__file__).parent)!r})
        from conftest import load_tier
        m = load_tier("_tiera")
        for name in ("smith_waterman_cigar", "smith_waterman_trace_cigar",
                     "_smith_waterman_cigar_digest"):
            fn = getattr(m, name)
            for kw in ({{}}, {{"width": -1}}, {{"gap_score": 1}},
                       {{"gap_open_score": -3, "gap_extend_score": -1}}):
                try:
                    fn(b"ACGT", "bad kind", **kw)
                except Exception as exc:
                    print(name, type(exc).__name__, exc)
    """)
    proc = subprocess.run([qemu, "-cpu", "Haswell", sys.executable, "-c", script],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    lines = proc.stdout.splitlines()
    assert len(lines) == 12
    for i, line in enumerate(lines):
        if i % 4 == 1:
            assert line.endswith("RuntimeError std::bad_cast"), line
        else:
            assert line.endswith("RuntimeError " + PROCESSOR), line
