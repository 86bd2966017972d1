"""Affine CIGARs where the diagonal band misses: the global band of every
optimal alignment and the local box up to the end cell must give the text
of the full matrix (or of the diagonal band where that one is accepted), ties
included, on every tier (agreement.agree_affine_cigar)."""

import random

import pytest

from agreement import agree_affine_cigar, path_tiers
from test_affine_paths import dna, mutate

pytestmark = pytest.mark.skipif(
    not path_tiers() or not all(hasattr(m, "_test_affine_cigar_band_or_full")
                                for m in path_tiers()),
    reason="no runnable tier with the affine CIGAR test hooks")

# Gap scores of at most 0 (the box and the band) with both orders of open and
# extend, zero opens and extensions, a zero mismatch; and one positive gap
# (neither applies: the full matrix).
SCORES = [(2, -1, -3, -1), (1, -3, -5, -2), (1, -1, -1, 0), (2, -1, -1, -3), (1, -3, 0, -2),
          (1, 0, -1, -2), (2, -1, -11, -1), (2, -2, 1, -1)]


def plant(rng, background, piece, count):
    """background with `count` copies of piece at random places."""
    out = bytearray(background)
    for _ in range(count):
        k = rng.randrange(len(out) + 1)
        out[k:k] = piece
    return bytes(out)


def tied_motif_pairs(rng):
    """(query, target) pairs of a motif twice in a short query and three or
    four times in a long target, in backgrounds that never match each other
    (A/C against G/T), both ways round and with the query one shorter."""
    for k in range(3):
        motif = dna(rng, 10 + k)
        query = motif + dna(rng, 8, b"AC") + motif
        target = plant(rng, dna(rng, 420, b"GT"), motif, 3 + k % 2)
        yield from ((query, target), (target, query), (query[: len(query) - 1], target))


@pytest.mark.parametrize("scores", SCORES[:6])
def test_tied_best_cells_in_several_rows_and_columns(scores):
    """A motif twice in a short query and three or four times in a long
    target, in backgrounds that never match each other (A/C against G/T):
    every copy pair scores the same best, in different rows and columns;
    the first in row order ends the alignment, as in the full matrix (no
    diagonal band for a side of at most 32)."""
    rng = random.Random(hash(scores) & 0xFFFF)
    for q, t in tied_motif_pairs(rng):
        agree_affine_cigar(q, t, local=True, scores=scores, full=True)


@pytest.mark.parametrize("scores", SCORES)
def test_local_alignments_far_off_the_diagonal(scores):
    """A mutated piece of one side planted near the other side's far end
    (or start): the band around the main diagonal misses, the box up to the
    end cell serves."""
    rng = random.Random(len(scores) * 31 + scores[2])
    for k in range(4):
        n = rng.randrange(200, 500)
        q = dna(rng, n)
        piece = q[n - n // 4:] if k % 2 else q[: n // 4]
        t = dna(rng, 3 * n)
        at = len(t) - len(piece) - 5 if k % 2 == 0 else 3
        t = t[:at] + mutate(rng, piece) + t[at:]
        agree_affine_cigar(q, t, local=True, scores=scores)
        agree_affine_cigar(t, q, local=True, scores=scores)


@pytest.mark.parametrize("n", [0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65])
def test_short_query_against_a_long_target(n):
    """Query lengths around the lane counts of every tier against a long
    target (the striped side of the end pass), both ways round."""
    rng = random.Random(n)
    q = dna(rng, n)
    t = plant(rng, dna(rng, 4200), mutate(rng, q), 2)
    for scores in ((1, -3, -5, -2), (2, -1, -3, -1), (1, -1, -1, 0)):
        agree_affine_cigar(q, t, local=True, scores=scores, full=n <= 2)
        agree_affine_cigar(t, q, local=True, scores=scores)
        agree_affine_cigar(q, t, local=False, scores=scores)


@pytest.mark.parametrize("m", [63, 64, 65, 127, 128, 129, 255, 256, 257])
def test_target_lengths_around_the_lanes(m):
    """Target lengths around the segment boundaries of the swapped pass, with
    short and long queries and the end in the first, a middle and the last
    row."""
    rng = random.Random(1000 + m)
    t = dna(rng, m)
    for n in (30, 70, 140):
        q = dna(rng, n)
        for where in (0, n // 2, n - 12):
            qq = q[:where] + t[m // 3:m // 3 + 12] + q[where + 12:]
            agree_affine_cigar(qq, t, local=True, scores=(1, -3, -5, -2),
                               full=n <= 32 and n * m <= 20000)


def rotation_pair(rng, shift, length, alphabet=b"ACGT"):
    """(y + x, x + y) with |x| = shift: the optimal global alignment inserts
    x, matches y and deletes x, so it runs along diagonal `shift`."""
    x, y = dna(rng, shift, alphabet), dna(rng, length, alphabet)
    return y + x, x + y


@pytest.mark.parametrize("scores", [(1, -1, -2, -1), (2, -1, -3, -1), (1, -3, -5, -2),
                                    (2, -1, -1, -3), (1, -1, -1, 0)])
def test_global_paths_along_the_edge_of_the_band(scores):
    """With match 1, mismatch -1, open -2, extend -1 the rotation's path
    lies exactly on the band's edge: U(shift) - S = 2 < 3 = U(shift) -
    U(shift + 1); either way round (upper and lower edge), and the other
    scores around it.  Beyond the diagonal band (half-width 37 at 600)."""
    rng = random.Random(sum(scores) + 77)
    for shift in (45, 50, 61):
        q, t = rotation_pair(rng, shift, 600 - shift)
        agree_affine_cigar(q, t, local=False, scores=scores)
        agree_affine_cigar(t, q, local=False, scores=scores)
        agree_affine_cigar(q, t, local=True, scores=scores)


def test_tied_global_paths_through_different_regions():
    """Periodic and two-letter sequences: many optimal paths, spread over
    the band; the tie order's choice must be the full matrix's."""
    rng = random.Random(5)
    cases = [(b"AC" * 300, b"CA" * 300), (b"AAC" * 200, b"ACA" * 190),
             rotation_pair(rng, 48, 560, b"AC"), rotation_pair(rng, 40, 520, b"A")]
    for q, t in cases:
        for scores in ((1, -1, -2, -1), (2, -1, -3, -1), (2, -2, -1, -4)):
            agree_affine_cigar(q, t, local=False, scores=scores)
            agree_affine_cigar(q, t, local=True, scores=scores)


def test_random_pairs():
    rng = random.Random(38)
    for k in range(40):
        scores = SCORES[k % len(SCORES)]
        alphabet = b"AC" if k % 4 == 0 else b"ACGT"
        n, m = rng.randrange(33, 700), rng.randrange(33, 700)
        q = dna(rng, n, alphabet)
        t = mutate(rng, q) if k % 3 == 0 else dna(rng, m, alphabet)
        agree_affine_cigar(q, t, local=bool(k % 2), scores=scores)
