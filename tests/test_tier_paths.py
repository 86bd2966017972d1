"""The path routes in which the tiers differ: `_tierb` and `_tierd` trace
affine gaps over the full matrix (one record at every kernel width), `_tierc`
through its striped affine traceback (path information and path alike), and
every tier but `_tiera` sends every linear local gap to the profile
traceback."""

import random

import pytest

import reference as ref
from agreement import affine_route, path_tiers, tier_name

AFFINE = dict(gap_open_score=-3, gap_extend_score=-1)


def _record(r):
    return (r.score, (r.query_start, r.query_end), (r.target_start, r.target_end),
            r.operations)


@pytest.fixture
def full_matrix(tier):
    if tier_name(tier) not in ("_tierb", "_tierd"):
        pytest.skip(f"{tier.__name__} does not trace affine gaps over the full matrix")
    return tier


@pytest.mark.parametrize("width", [None, 8, 16, 32, 64])
def test_full_matrix_examples_at_every_width(full_matrix, width):
    m = full_matrix
    kw = dict(AFFINE, width=width)
    assert _record(m.smith_waterman_path(b"A", b"AA", **kw)) == (2, (0, 1), (0, 1), "=")
    assert _record(m.needleman_wunsch_path(b"xy", b"y", **kw)) == (-1, (0, 2), (0, 1), "D=")
    assert _record(m.needleman_wunsch_path(b"", b"ACGT", **kw)) == (-6, (0, 0), (0, 4), "IIII")
    kw = dict(width=width)
    assert m.needleman_wunsch_path_info(b"A", b"C", mismatch_score=-5, gap_open_score=-2,
                                        gap_extend_score=-1, **kw).cigar == "1I1D"
    info = m.needleman_wunsch_path_info(b"AC", b"CA", match_score=1, mismatch_score=-1,
                                        gap_open_score=-1, gap_extend_score=0, **kw)
    assert (info.cigar, info.score) == ("1I1=1D", -1)


def test_path_information_examples(tier):
    info = tier.smith_waterman_path_info(b"AAAGGGCAAC", b"AAGAAC", match_score=2,
                                         mismatch_score=-2, gap_open_score=-3,
                                         gap_extend_score=-1)
    assert (info.cigar, info.score) + _record(info)[1:3] == ("3=3D3=", 7, (1, 10), (0, 6))
    info = tier.smith_waterman_path_info(b"A", b"C", gap_open_score=3, gap_extend_score=1)
    assert (info.score, info.cigar) + _record(info)[1:3] == (3, "1D", (0, 1), (1, 1))


def test_full_matrix_tiers_agree_on_random_pairs():
    tiers = [m for m in path_tiers() if tier_name(m) in ("_tierb", "_tierd")]
    if len(tiers) < 2:
        pytest.skip("_tierb and _tierd do not both run here")
    rng = random.Random(30)
    for k in range(40):
        n = rng.randrange(0, 120)
        q = bytes(rng.choice(b"ACGT") for _ in range(n))
        t = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 120)))
        gaps = dict(gap_open_score=rng.randrange(-4, 3), gap_extend_score=rng.randrange(-3, 2))
        for name in ("smith_waterman_path", "needleman_wunsch_path",
                     "smith_waterman_path_info", "needleman_wunsch_path_info"):
            records = {_record(getattr(m, name)(q, t, **gaps)) for m in tiers}
            assert len(records) == 1, (name, gaps)


def test_striped_path_information_equals_the_path(tier):
    if affine_route(tier, "path_info", -3, -1) != "striped":
        pytest.skip(f"{tier.__name__} does not trace path information through the striped fill")
    rng = random.Random(31)
    for k in range(60):
        q = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 70)))
        t = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(0, 70)))
        gaps = dict(gap_open_score=rng.choice((-4, -3, -1, 0, 1)),
                    gap_extend_score=rng.choice((-3, -2, -1, 1)))
        for stem in ("smith_waterman", "needleman_wunsch"):
            info = getattr(tier, f"{stem}_path_info")(q, t, **gaps)
            path = getattr(tier, f"{stem}_path")(q, t, **gaps)
            assert _record(info) == _record(path), (stem, gaps)


def test_linear_local_tracebacks_are_the_profile_tracebacks(tier):
    # Every tier traces the same alignment as the full-matrix reference,
    # whether its route is the masked striped traceback or the profile one.
    rng = random.Random(32)
    for k in range(40):
        q = bytes(rng.choice(b"AC") for _ in range(rng.randrange(0, 70)))
        t = bytes(rng.choice(b"AC") for _ in range(rng.randrange(0, 70)))
        gap = rng.choice((-2, -1, 0))
        want = ref.traceback(q, t, gap=gap, local=True)
        info = tier.smith_waterman_path_info(q, t, gap_score=gap)
        assert (info.score, info.query_start, info.query_end, info.target_start,
                info.target_end, info.operations) == want
        assert tier.smith_waterman_cigar(q, t, gap_score=gap) == info.cigar


def test_affine_path_information_of_a_huge_pair_is_a_memory_error(tier):
    if tier_name(tier) != "_tierd":
        pytest.skip("the portable tier's case")
    big = b"A" * 17_000_000
    for fn in (tier.smith_waterman_path_info, tier.needleman_wunsch_path_info):
        with pytest.raises(MemoryError):
            fn(big, big, **AFFINE)
