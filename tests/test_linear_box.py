"""Local linear alignments (gap <= 0) on the end-cell road: the striped end
pass, the pass back that bounds the box, the banded fill of the box.  The
CIGAR, digest, path information and path must give the full matrix's
alignment, ties included, on every tier (agreement.agree_local_linear_box,
through `_test_smith_waterman_linear_roads`), and the cases built for the
box must take it.  The trade CIGAR gives the window method's text."""

import random

import pytest

import reference
from agreement import agree_local_linear_box, path_tiers
from test_affine_band_and_end import plant, tied_motif_pairs
from test_affine_paths import dna, mutate

pytestmark = pytest.mark.skipif(
    not path_tiers() or not all(hasattr(m, "_test_smith_waterman_linear_roads")
                                for m in path_tiers()),
    reason="no runnable tier with the local linear box test hooks")

# match, mismatch, gap: the default, a strict one, a zero mismatch, a zero
# gap, gaps dearer than mismatches and the unit costs' sign pattern.
SCORES = [(2, -1, -1), (1, -3, -2), (1, 0, -1), (2, -1, 0), (3, -2, -5), (1, -1, -1)]


def path_diagonals(alignment, route):
    """The diagonals j - i (box coordinates) the alignment's cells visit,
    its start cell included."""
    _, qs, _, ts, _, cigar = alignment
    i, j = qs - route[2], ts - route[3]
    seen = {j - i}
    for op in reference.cigar_ops(cigar):
        i += op in "=XD"
        j += op in "=XI"
        seen.add(j - i)
    return min(seen), max(seen)


@pytest.mark.parametrize("scores", SCORES)
def test_tied_best_cells_in_several_rows_and_columns(scores):
    """A motif twice in a short query and three or four times in a long
    target, in backgrounds that never match each other (A/C against G/T):
    every copy pair scores the same best, in different rows and columns; the
    first in row-major order ends the alignment, as in the full matrix."""
    rng = random.Random(hash(scores) & 0xFFFF)
    for q, t in tied_motif_pairs(rng):
        route, _ = agree_local_linear_box(q, t, scores=scores, full=True)
        # A zero gap lets the alignment wander over the whole matrix.
        assert route is not None or scores[2] == 0, (scores, len(q), len(t))


@pytest.mark.parametrize("scores", SCORES)
def test_alignments_far_off_the_diagonal(scores):
    """A mutated piece of one side planted near the other side's far end (or
    start): the box sits far from the main diagonal.  Where nothing else
    matches (a piece of A/C in a query otherwise of G, a target otherwise of
    T) the box must serve whenever the gap is negative; in random DNA the
    milder scores align unrelated DNA over the whole matrix (a long
    alignment: the full matrix)."""
    rng = random.Random(len(scores) * 31 + scores[2])
    for k in range(6):
        n = rng.randrange(200, 500)
        disjoint = k >= 2
        if disjoint:
            at = n - n // 4 if k % 2 else 0
            q = b"G" * at + dna(rng, n // 4, b"AC") + b"G" * (n - n // 4 - at)
        else:
            q = dna(rng, n)
        piece = q[n - n // 4:] if k % 2 else q[: n // 4]
        t = b"T" * (3 * n) if disjoint else dna(rng, 3 * n)
        at = len(t) - len(piece) - 5 if k % 2 == 0 else 3
        t = t[:at] + mutate(rng, piece) + t[at:]
        for a, b in ((q, t), (t, q)):
            route, _ = agree_local_linear_box(a, b, scores=scores)
            if disjoint and scores[2] < 0:
                assert route is not None and abs(route[1] - route[0]) > n // 2, (scores, k)


def test_optimal_paths_on_the_box_border():
    """Alignments whose cells reach the box's edges: starting on the matrix
    border (row or column 0), ending at the last cell, and a long gap whose
    two diagonals are the band's outermost ones."""
    rng = random.Random(46)
    a, b, c = dna(rng, 300), dna(rng, 40), dna(rng, 300)
    other = dna(rng, 200, b"GT")
    cases = [
        (a + other, a + dna(rng, 120)),          # starts at (0, 0)
        (other + a, dna(rng, 90, b"AC") + a),    # ends at (n, m)
        (a + c, a + b + c),                      # a 40-symbol insertion
        (a + b + c, a + c),                      # a 40-symbol deletion
        (a + b[:3] + c, a + c[:5] + b + c),      # both ways
    ]
    touched = {"corner": 0, "band": 0}
    for q, t in cases:
        for scores in ((2, -1, -1), (1, -3, -1), (2, -1, 0)):
            route, alignment = agree_local_linear_box(q, t, scores=scores)
            if route is None:
                continue
            low, high = path_diagonals(alignment, route)
            assert route[4] <= low and high <= route[5]
            touched["corner"] += alignment[1] == 0 or alignment[3] == 0
            touched["band"] += low == route[4] or high == route[5]
    assert touched["corner"] and touched["band"], touched


@pytest.mark.parametrize("fraction", [0.03, 0.10])
def test_similar_pairs(fraction):
    """Seeded similar pairs along the diagonal (the banded box) and random
    ones (long alignments: the full matrix), at every width."""
    rng = random.Random(int(fraction * 1000))
    taken = 0
    for k in range(12):
        n = rng.choice([150, 400, 1000, 2500])
        q = dna(rng, n)
        t = mutate(rng, q, fraction) if k % 4 else dna(rng, rng.randrange(n // 2, 2 * n))
        scores = SCORES[k % len(SCORES)]
        width = (None, 32, 64)[k % 3]
        route, _ = agree_local_linear_box(q, t, scores=scores, width=width)
        taken += route is not None and k % 4 != 0
    assert taken >= 6


@pytest.mark.parametrize("n", [1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65])
def test_short_query_against_a_long_target(n):
    """Query lengths around the lane counts of every tier against a long
    target (the striped side of the end pass), both ways round."""
    rng = random.Random(n)
    q = dna(rng, n)
    t = plant(rng, dna(rng, 4200), mutate(rng, q), 2)
    for scores in ((1, -3, -2), (2, -1, -1), (1, -1, 0)):
        agree_local_linear_box(q, t, scores=scores, full=n <= 2)
        agree_local_linear_box(t, q, scores=scores)


@pytest.mark.parametrize("m", [63, 64, 65, 127, 128, 129, 255, 256, 257])
def test_target_lengths_around_the_lanes(m):
    """The target is laid out in the end pass's lanes: lengths around every
    tier's segment edges, with the alignment ending in the last positions."""
    rng = random.Random(m)
    t = dna(rng, m)
    q = dna(rng, 300) + mutate(rng, t[m // 3:]) + dna(rng, 40)
    for scores in ((2, -1, -1), (1, -3, -2)):
        agree_local_linear_box(q, t, scores=scores)
        agree_local_linear_box(t, q, scores=scores)


@pytest.mark.parametrize("match, length", [(10, 11), (10, 12), (100, 326), (100, 327)])
def test_scores_at_the_end_pass_lane_limits(match, length):
    """The end pass runs on the narrowest lanes that match x the shorter
    side allows (the lane's maximum less the largest substitution score:
    117 on 8-bit lanes, 32667 on 16-bit ones at these scores): a query of
    `length` symbols found whole in the target scores that bound itself,
    either side of each limit."""
    rng = random.Random(length)
    q = dna(rng, length)
    t = dna(rng, 300, b"GT") + q + dna(rng, 120, b"GT")
    for width in (None, 32):
        for a, b in ((q, t), (t, q)):
            route, alignment = agree_local_linear_box(a, b, scores=(match, -match, -match),
                                                      width=width)
            assert alignment[0] == match * length and route is not None


def test_trade_cigar_on_the_end_cell_road():
    """The trade CIGAR's end and start cells from the end pass and the pass
    back, the window on its band: the window method's text, ties included
    (periodic pairs have many tied windows; the widest of them leave the
    pass back's budget, and the window method serves), on every tier."""
    rng = random.Random(7)
    motif = dna(rng, 9)
    cases = [(motif * 30, motif * 25 + dna(rng, 50), False),
             (dna(rng, 60, b"AC") + motif * 4, motif * 6 + dna(rng, 40, b"GT"), False)]
    for n in (300, 1200):
        q = dna(rng, n)
        cases += [(q, mutate(rng, q, 0.03), True),
                  (q, dna(rng, n // 3) + mutate(rng, q[n // 2:]), True)]
    served = 0
    for q, t, serves in cases:
        for scores in ((2, -1, -1), (1, -3, -2), (3, -2, -5)):
            for m in path_tiers():
                window, box = m._test_smith_waterman_trade_cigar_roads(q, t, *scores, 0)
                assert box in (None, window), (m.__name__, len(q), len(t), scores)
                # Under the default scores the pass back may run out of budget.
                assert box is not None or not serves or scores == (2, -1, -1), (
                    m.__name__, len(q), len(t), scores)
                served += box is not None
            agree_local_linear_box(q, t, scores=scores)
    assert served


@pytest.mark.parametrize("n", [1500, 4200])
def test_public_road_from_the_size_where_it_pays(n):
    """Similar pairs of 2.25 M and 17.6 M cells, where the public functions
    take the end-cell road themselves (from 2^21 cells behind the masked
    traceback, 2^24 behind the profile traceback)."""
    rng = random.Random(n)
    q = dna(rng, n)
    route, _ = agree_local_linear_box(q, mutate(rng, q, 0.03))
    assert route is not None
