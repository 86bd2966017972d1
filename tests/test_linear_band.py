"""Global linear CIGARs and paths on the band of diagonals that holds every
optimal alignment: the texts equal those of the fill over every cell
(`_test_needleman_wunsch_cigar_full`, and tests/reference.py's traceback,
whose tie order is the library's, on pairs it can afford), ties, band edges
and the 2^24-cell switch to divide and conquer included; every text
re-scores to the score, through tests/agreement.py on every tier."""

import random

import pytest

import reference as ref
from agreement import agree_paths, path_tiers, runnable_tiers
from conftest import require_hooks

UNIT = dict(match_score=0, mismatch_score=-1, gap_score=-1)
SCORES = [UNIT, dict(match_score=2, mismatch_score=-1, gap_score=-1),
          dict(match_score=1, mismatch_score=-3, gap_score=-2),
          dict(match_score=0, mismatch_score=0, gap_score=-1),
          dict(match_score=-1, mismatch_score=-2, gap_score=-1)]


def dna(rng, n, alphabet=b"ACGT"):
    return bytes(rng.choice(alphabet) for _ in range(n))


def edited(rng, seq, fraction, alphabet=b"ACGT"):
    out = bytearray()
    for c in seq:
        r = rng.random()
        if r < fraction / 3:
            out.append(rng.choice(alphabet))
        elif r < 2 * fraction / 3:
            continue
        elif r < fraction:
            out += bytes((c, rng.choice(alphabet)))
        else:
            out.append(c)
    return bytes(out)


def shifted(rng, n, shift, at=(0.3, 0.7)):
    """A pair whose optimal path leaves the main diagonal by `shift` (an
    insertion of `shift` symbols at the first point, a deletion of as many at
    the second) and comes back: its farthest diagonal is the band's edge
    when the probe finds the exact score."""
    a = dna(rng, n)
    i, j = int(n * at[0]), int(n * at[1])
    return a, a[:i] + dna(rng, shift) + a[i:j] + a[j + shift:]


def runs(n, shift):
    """Homopolymer runs on both sides of a random middle: every placement of
    the gaps inside a run ties, in different regions of the band."""
    rng = random.Random(n * 31 + shift)
    mid = dna(rng, n)
    a = b"A" * 40 + mid + b"C" * 40
    return a, b"A" * (40 + shift) + mid + b"C" * max(0, 40 - shift)


def full_text(m, a, b, kw):
    return m._test_needleman_wunsch_cigar_full(a, b, kw["match_score"], kw["mismatch_score"],
                                               kw["gap_score"], 0)


def check_against_full(a, b, kw):
    """needleman_wunsch_cigar on every tier equals the every-cell fill's
    text and re-scores to needleman_wunsch_score."""
    tiers = runnable_tiers()
    require_hooks(tiers[0])
    texts = set()
    for m in tiers:
        text = m.needleman_wunsch_cigar(a, b, **kw)
        assert text == full_text(m, a, b, kw), (m.__name__, len(a), len(b), kw)
        score, qe, te = ref.rescore(ref.cigar_ops(text), a, b, 0, 0, kw["match_score"],
                                    kw["mismatch_score"], kw["gap_score"], local=False)
        assert (score, qe, te) == (m.needleman_wunsch_score(a, b, **kw), len(a), len(b))
        texts.add(text)
    assert len(texts) == 1


# Pairs of 130 x 140 or so: above the band's smallest matrix, within the
# reference traceback's reach, through every path and CIGAR road.
@pytest.mark.parametrize("kw", SCORES)
def test_band_edges_and_ties_agree_with_reference(kw):
    if not path_tiers():
        pytest.skip("no tier with path functions runs on this processor")
    rng = random.Random(hash(tuple(kw.values())) & 0xFFFF)
    pairs = [shifted(rng, 130, s) for s in (1, 5, 20)]
    pairs += [runs(50, s) for s in (1, 7)]
    pairs += [(a, edited(rng, a, 0.1)) for a in (dna(rng, 135), dna(rng, 140, b"AC"))]
    pairs += [(dna(rng, 128), dna(rng, 129))]
    for a, b in pairs:
        agree_paths(a, b, local=False, **kw)


# Larger pairs against the every-cell fill: shifts beyond the probe band
# (up to 64 diagonals), ties in runs, similar and random pairs, both sides of
# 2^24 cells.
@pytest.mark.parametrize("kw", SCORES[:3])
def test_band_matches_the_full_fill(kw):
    rng = random.Random(hash(tuple(kw.values())) & 0xFFF)
    cases = [shifted(rng, 600, s) for s in (3, 63, 64, 65, 150)]
    cases += [runs(500, s) for s in (2, 30)]
    cases += [(a, edited(rng, a, f)) for a, f in ((dna(rng, 900), 0.1), (dna(rng, 700), 0.3))]
    cases += [(dna(rng, 800), dna(rng, 760))]
    for a, b in cases:
        check_against_full(a, b, kw)


@pytest.mark.parametrize("n", [63, 64, 65, 4095, 4096, 4097])
def test_unit_costs_around_word_and_matrix_sizes(n):
    rng = random.Random(n)
    a = dna(rng, n)
    pairs = [(a, edited(rng, a, 0.1)), (a, a), (a, dna(rng, n))]
    if n > 1000:
        pairs += [shifted(rng, n, 70), (a, edited(rng, a, 0.02) + dna(rng, 3))]
    for x, y in pairs:
        check_against_full(x, y, UNIT)


def test_unit_costs_on_long_similar_pairs():
    """Divide and conquer on the band, 20,000 symbols, one pair per tier."""
    rng = random.Random(20000)
    a = dna(rng, 20000)
    check_against_full(a, edited(rng, a, 0.1), UNIT)
