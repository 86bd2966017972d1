"""Every tier this processor runs gives the same values as every other tier
and as the reference, through every road of each family."""

import random

import pytest

from agreement import (EDGE_PARAMETERS, EDGE_VALUES, LANE_LIMITS, LIMIT_GAPS, agree_edit,
                       agree_global, agree_jaro, agree_local, agree_many, agree_paths,
                       agree_score_roads, limit_pair, path_tiers, runnable_tiers)
from kinds import _rendered, input_kinds


def _targets(rng, query, alphabet, count=11):
    """An odd number of targets (so the last vector step is partly empty):
    empty, equal, edited copies of the query, and random ones."""
    out = [query[:0], query]
    while len(out) < count:
        n = rng.choice((0, 1, len(query) // 2, len(query), len(query) + 3, 64, 65))
        out.append(bytes(rng.choice(alphabet) for _ in range(n)))
    return out


@pytest.mark.parametrize("metric", ["levenshtein", "damerau_levenshtein", "indel",
                                    "true_damerau_levenshtein"])
@pytest.mark.parametrize("length", [1, 63, 64, 65, 256])
def test_edit_metrics_agree(metric, length):
    rng = random.Random(length * 7 + len(metric))
    for alphabet in (b"ab", b"acgt", bytes(range(256))):
        query = bytes(rng.choice(alphabet) for _ in range(length))
        agree_edit(metric, query, _targets(rng, query, alphabet))


@pytest.mark.parametrize("metric", ["levenshtein", "damerau_levenshtein", "indel"])
def test_edit_metrics_agree_on_every_input_kind(metric):
    rng = random.Random(5)
    for n in (0, 5, 70):
        query = input_kinds(rng, n)
        targets = [input_kinds(rng, m) for m in (0, 3, n, 66)]
        for kind, q in query.items():
            agree_edit(metric, q, [t[kind] for t in targets])


@pytest.mark.parametrize("length", [1, 63, 64, 65, 256])
def test_jaro_family_agrees(length):
    rng = random.Random(length)
    for alphabet in (b"ab", b"abcdefgh"):
        query = bytes(rng.choice(alphabet) for _ in range(length))
        agree_jaro(query, _targets(rng, query, alphabet))
    agree_jaro("MARTHA", ["MARHTA", "DIXON", "cbac", "ccbca", "", "M\u0101RTHA", [1, 2]])


LOCAL_PARAMETERS = [
    dict(),
    dict(match_score=3, mismatch_score=-3, gap_score=-2),
    dict(match_score=1, mismatch_score=2, gap_score=-1),  # positive mismatch
    dict(gap_score=1),  # positive gap: the exact kernels
    dict(gap_open_score=-3, gap_extend_score=-1),
    dict(gap_open_score=-1, gap_extend_score=-2),
    dict(gap_open_score=-2, gap_extend_score=1),
]


@pytest.mark.parametrize("params", LOCAL_PARAMETERS)
@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_local_scores_agree(params, width):
    rng = random.Random(len(params) * 100 + (width or 0))
    # Lengths around every lane count of every tier (2 to 64 lanes).
    for n in (1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129):
        query = bytes(rng.choice(b"ACGT") for _ in range(n))
        target = bytes(rng.choice(b"ACGT") for _ in range(rng.choice((0, 1, n, 2 * n + 1))))
        agree_local(query, target, width=width, **params)


def test_local_scores_agree_at_8_bits_and_in_64_bit_extremes():
    agree_local(b"ACGT" * 3, b"TACGTACG", width=8)
    agree_local(b"AC" * 9, b"CA" * 7, width=8, gap_open_score=-3, gap_extend_score=-1)
    # Scores far outside 32 bits need the 64-bit lanes.
    big = 2**40
    agree_local(b"ACGTTGCA", b"ACGTAGCA", match_score=big, mismatch_score=-big, gap_score=-big)
    agree_local(b"AAAA", b"AAAATTTTAAAA", match_score=big, mismatch_score=-3 * big,
                gap_open_score=-5 * big, gap_extend_score=-big)


def test_local_scores_agree_on_a_1024_symbol_query():
    rng = random.Random(1024)
    query = bytes(rng.choice(b"ACGT") for _ in range(1024))
    target = query[:300] + bytes(rng.choice(b"ACGT") for _ in range(200)) + query[700:]
    for width in (None, 32):
        agree_local(query, target, width=width)
        agree_local(query, target, width=width, gap_score=0)


GLOBAL_PARAMETERS = LOCAL_PARAMETERS + [
    dict(gap_score=0),
    dict(match_score=1, mismatch_score=1, gap_score=-1),  # a closed form
    dict(gap_open_score=2, gap_extend_score=1),
    dict(gap_open_score=-5, gap_extend_score=0),
]


@pytest.mark.parametrize("params", GLOBAL_PARAMETERS)
@pytest.mark.parametrize("width", [None, 16, 32, 64])
def test_global_scores_agree(params, width):
    rng = random.Random(len(params) * 1000 + (width or 0) + sum(map(abs, params.values())))
    for n in (0, 1, 2, 3, 4, 5, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129):
        query = bytes(rng.choice(b"ACGT") for _ in range(n))
        target = bytes(rng.choice(b"ACGT") for _ in range(rng.choice((0, 1, n, 2 * n + 1))))
        agree_global(query, target, width=width, **params)


def test_global_scores_agree_at_8_bits_in_64_bit_extremes_and_at_1024():
    agree_global(b"ACGT" * 3, b"TACGTACG", width=8)
    agree_global(b"AC" * 9, b"CA" * 7, width=8, gap_open_score=-3, gap_extend_score=-1)
    big = 2**40
    agree_global(b"ACGTTGCA", b"ACGTAGCA", match_score=big, mismatch_score=-big, gap_score=-big)
    agree_global(b"AAAA", b"AAAATTTTAAAA", match_score=big, mismatch_score=-3 * big,
                 gap_open_score=-5 * big, gap_extend_score=-big)
    rng = random.Random(1024)
    query = bytes(rng.choice(b"ACGT") for _ in range(1024))
    target = query[:300] + bytes(rng.choice(b"ACGT") for _ in range(200)) + query[700:]
    for width in (None, 32):
        agree_global(query, target, width=width)
        agree_global(query, target[:1024].ljust(1024, b"A"), width=width,
                     gap_open_score=-4, gap_extend_score=-1)


def test_some_tier_runs():
    assert runnable_tiers()


def test_padding_and_positive_gaps_never_raise_a_local_score():
    # One-symbol query: the lanes past it must not add the positive mismatch.
    assert agree_local(b"A", b"C" * 20, match_score=2, mismatch_score=1, gap_score=-1) == 1
    assert agree_local(b"ACG", b"TTT", gap_score=1) == 5
    assert agree_local(b"A", b"CCC", gap_score=1) == 3


def test_many_targets_agree_without_the_reference():
    rng = random.Random(100)
    query = bytes(rng.choice(b"acgt") for _ in range(100))
    targets = [bytes(rng.choice(b"acgt") for _ in range(rng.randrange(150))) for _ in range(1001)]
    for name in ("levenshtein_scores", "damerau_levenshtein_scores", "indel_scores",
                 "jaro_winkler_similarities"):
        results = {m.__name__: getattr(m, name)(query, targets).tolist() for m in runnable_tiers()}
        assert len({repr(r) for r in results.values()}) == 1, name


def test_jaro_winkler_boost_is_fused_on_the_byte_road_of_every_tier():
    for m in runnable_tiers():
        assert m.jaro_winkler_similarities("cbac", ["ccbca"]).tolist() == [0.805]
        assert m.jaro_winkler_similarity("cbac", "ccbca") == 0.8049999999999999


# Paths and CIGARs: lengths 0, 1 and around every tier's lane counts.
PATH_LENGTHS = (0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65)
LINEAR_PATH_PARAMETERS = [dict(gap_score=g) for g in (-3, -2, -1, 0, 1)] + [
    dict(match_score=1, mismatch_score=2, gap_score=-1),  # positive mismatch
    dict(gap_open_score=-2),  # gap_extend takes gap_open: linear
    dict(gap_open_score=-2, gap_extend_score=-2),
]


def _pair(rng, n, alphabet=b"ACGT"):
    query = bytes(rng.choice(alphabet) for _ in range(n))
    m = rng.choice((0, 1, n, n + 1, 2 * n + 1))
    return query, bytes(rng.choice(alphabet) for _ in range(m))


def _similar(rng, n):
    """A pair of about n symbols that differ by scattered edits."""
    query = bytes(rng.choice(b"ACGT") for _ in range(n))
    target = bytearray(query)
    for _ in range(n // 20):
        k = rng.randrange(len(target))
        op = rng.randrange(3)
        if op == 0:
            target[k] = rng.choice(b"ACGT")
        elif op == 1:
            del target[k:k + rng.randrange(1, 6)]
        else:
            target[k:k] = bytes(rng.choice(b"ACGT") for _ in range(rng.randrange(1, 6)))
    return query, bytes(target)


def _need_paths():
    if not path_tiers():
        pytest.skip("no tier with path functions runs on this processor")


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
@pytest.mark.parametrize("params", LINEAR_PATH_PARAMETERS)
def test_linear_paths_agree(local, params):
    _need_paths()
    rng = random.Random(hash((local, tuple(sorted(params.items())))) & 0xFFFF)
    for n in PATH_LENGTHS:
        agree_paths(*_pair(rng, n), local=local, **params)


@pytest.mark.parametrize("width", [16, 32, 64])
def test_linear_paths_agree_at_every_width(width):
    _need_paths()
    rng = random.Random(width)
    for n in (8, 17, 33, 65):
        for local in (True, False):
            for gap in (-2, 0, 1):
                agree_paths(*_pair(rng, n), local=local, width=width, gap_score=gap)


def test_linear_paths_agree_on_long_pairs():
    _need_paths()
    rng = random.Random(1000)
    pairs = [_pair(rng, 300), _similar(rng, 1000)]
    for query, target in pairs:
        for local in (True, False):
            for gap in (-1, 1):
                agree_paths(query, target, local=local, gap_score=gap)


def test_linear_paths_agree_on_every_input_kind():
    _need_paths()
    rng = random.Random(7)
    for n in (0, 5, 40):
        query, target = input_kinds(rng, n), input_kinds(rng, n + 3)
        for kind in query:
            for local in (True, False):
                agree_paths(query[kind], target[kind], local=local, gap_score=-1)


# Affine gaps: open != extend of every sign.
AFFINE_PATH_PARAMETERS = [
    dict(gap_open_score=-3, gap_extend_score=-1),
    dict(gap_open_score=-1, gap_extend_score=-3),  # extend < open: gaps reopen
    dict(gap_open_score=0, gap_extend_score=-2),
    dict(gap_open_score=-2, gap_extend_score=1),
    dict(gap_open_score=2, gap_extend_score=-1),
    dict(gap_open_score=3, gap_extend_score=1),
    dict(match_score=1, mismatch_score=2, gap_open_score=-2, gap_extend_score=-1),
    dict(gap_score=-2, gap_extend_score=-1),  # gap_open takes gap_score
]


@pytest.mark.parametrize("local", [True, False], ids=["local", "global"])
@pytest.mark.parametrize("params", AFFINE_PATH_PARAMETERS)
def test_affine_paths_agree(local, params):
    _need_paths()
    rng = random.Random(hash((local, tuple(sorted(params.items())))) & 0xFFFF)
    for n in PATH_LENGTHS:
        agree_paths(*_pair(rng, n), local=local, **params)


@pytest.mark.parametrize("width", [16, 32, 64])
def test_affine_paths_agree_at_every_width(width):
    _need_paths()
    rng = random.Random(width + 1)
    for n in (8, 17, 33, 65):
        for local in (True, False):
            for gaps in ((-3, -1), (-1, -2), (2, -1)):
                agree_paths(*_pair(rng, n), local=local, width=width,
                            gap_open_score=gaps[0], gap_extend_score=gaps[1])


def test_affine_paths_agree_on_long_pairs():
    _need_paths()
    rng = random.Random(2000)
    for query, target in (_pair(rng, 300), _similar(rng, 1000)):
        for local in (True, False):
            for gaps in ((-3, -1), (-1, -3), (1, -1)):
                agree_paths(query, target, local=local, gap_open_score=gaps[0],
                            gap_extend_score=gaps[1])


def test_affine_paths_agree_on_every_input_kind():
    _need_paths()
    rng = random.Random(8)
    for n in (0, 5, 40):
        query, target = input_kinds(rng, n), input_kinds(rng, n + 3)
        for kind in query:
            for local in (True, False):
                agree_paths(query[kind], target[kind], local=local, gap_open_score=-3,
                            gap_extend_score=-1)


def _copy_with_edits(rng, seq, edits, alphabet):
    out = bytearray(seq)
    for _ in range(edits):
        out[rng.randrange(len(out))] = rng.choice(alphabet)
    return bytes(out)


@pytest.mark.parametrize("alphabet", [b"ACGT", b"ACDEFGHIKLMNPQRSTVWY"])
@pytest.mark.parametrize("params", [{}, dict(gap_open_score=-5, gap_extend_score=-1),
                                    dict(match_score=3, mismatch_score=-2, gap_score=0)])
def test_many_targets_agree_where_8_bit_lanes_overflow_in_some_groups(alphabet, params):
    # About 200 targets, so every tier runs several groups of one target per
    # lane (64 to 16 targets at 8 bits): copies of the query (scores far
    # past 127) at indices in different groups, overflowing after different
    # numbers of columns (a copy at the start, in the middle, at the very
    # end of the target), among random targets that stay below 127.
    rng = random.Random(repr((alphabet, params)))
    query = bytes(rng.choice(alphabet) for _ in range(96))
    targets = [bytes(rng.choice(alphabet) for _ in range(rng.randint(60, 96)))
               for _ in range(200)]
    noise = bytes(rng.choice(alphabet) for _ in range(60))
    copies = {0: query, 63: query[:64], 64: _copy_with_edits(rng, query, 6, alphabet),
              65: noise[:20] + query[:70], 130: noise[:30] + query[:66], 199: query[:65],
              150: noise + query[:36]}
    for i, t in copies.items():
        targets[i] = t
    checked = sorted(copies) + [1, 100]
    local, _ = agree_many(query, targets, checked=checked, **params)
    assert max(local) > 127 and min(local) < 127
    # An explicit width keeps its lanes; the values stay.
    assert agree_many(query, targets, width=16, **params)[0] == local


def test_many_targets_agree_on_every_input_kind_with_overflowing_lanes():
    rng = random.Random(38)
    base = [rng.randrange(20) for _ in range(80)]
    bases = [[rng.randrange(20) for _ in range(rng.randint(40, 80))] for _ in range(140)]
    for i in (3, 70, 139):
        bases[i] = base[:rng.randint(70, 80)]
    for kind in ("bytes", "1-byte str", "4-byte str", "list of ints", "tuple of objects"):
        query = _rendered(base)[kind]
        targets = [_rendered(b)[kind] for b in bases]
        # The reference takes the symbols themselves, whatever the kind.
        agree_many(query, targets, checked=(3, 70) if kind == "bytes" else ())
        agree_many(query, targets, gap_open_score=-4, gap_extend_score=-1)


def test_many_targets_raise_the_first_targets_error_whatever_its_group():
    rng = random.Random(5)
    query = [rng.randrange(20) for _ in range(90)]
    targets = [[rng.randrange(20) for _ in range(90)] for _ in range(150)]
    first, later = 5, [1, {}]  # not a sequence; an unhashable symbol
    for m in runnable_tiers():
        for name in ("smith_waterman_scores", "needleman_wunsch_scores"):
            fn = getattr(m, name)
            for i, j in ((3, 70), (70, 3), (64, 140)):
                bad = list(targets)
                bad[i], bad[j] = first, later
                alone = list(targets)
                alone[min(i, j)] = bad[min(i, j)]
                with pytest.raises(TypeError) as got:
                    fn(query, bad)
                with pytest.raises(TypeError) as expected:
                    fn(query, alone)
                assert str(got.value) == str(expected.value), (m.__name__, name, i, j)


@pytest.mark.parametrize("length", [125, 126, 127, 128, 129])
def test_scores_agree_at_the_edge_of_8_bit_lanes(length):
    # Identical sequences with match 1: the local score is the length, at
    # and past what 8-bit lanes hold; the prepared objects settle their
    # lanes once, the one-shot calls on every call.
    rng = random.Random(length)
    seq = bytes(rng.choice(b"ACGT") for _ in range(length))
    other = _copy_with_edits(rng, seq, 2, b"ACGT")
    for params in (dict(match_score=1), dict(match_score=1, mismatch_score=1, gap_score=-1),
                   dict(match_score=1, gap_open_score=-2, gap_extend_score=-1),
                   dict(match_score=1, gap_open_score=0, gap_extend_score=-1),
                   dict(match_score=1, gap_open_score=-3, gap_extend_score=1),
                   dict(match_score=1, gap_score=1)):
        for a, b in ((seq, seq), (seq, other), (seq[:length - 3], seq)):
            agree_local(a, b, **params)
            agree_global(a, b, **params)


@pytest.mark.parametrize("score", [126, 127, 128, 129, 251, 252, 254, 255, 256])
def test_local_scores_agree_at_the_edges_of_byte_lanes(score):
    # A core of `score` symbols that only the core of the target matches
    # (match 1): the signed byte lanes stop past 126, the biased ones past
    # 254 - bias (bias 1 and 4 here) and hand over to 16 bits; one-shot,
    # many-target and prepared roads alike.
    rng = random.Random(score)
    core = bytes(rng.choice(b"ACGT") for _ in range(score))
    query = bytes(rng.choice(b"HIKL") for _ in range(3)) + core
    target = bytes(rng.choice(b"MNPQ") for _ in range(4)) + core + b"MNPQM"
    for params in (dict(match_score=1, gap_score=-1),
                   dict(match_score=1, mismatch_score=-4, gap_open_score=-5,
                        gap_extend_score=-1)):
        assert agree_local(query, target, **params) == score


@pytest.mark.parametrize("match,length", [(151, 216), (151, 217), (128, 256), (127, 258)])
def test_scores_agree_at_the_edge_of_16_bit_lanes(match, length):
    # Scores 32616, 32767, 32768 and 32766 from identical sequences.
    rng = random.Random(match * length)
    seq = bytes(rng.choice(b"ACGT") for _ in range(length))
    for params in (dict(match_score=match, mismatch_score=-match, gap_score=-match),
                   dict(match_score=match, gap_open_score=-2 * match, gap_extend_score=-1),
                   dict(match_score=match, mismatch_score=3, gap_open_score=-1,
                        gap_extend_score=2)):
        agree_local(seq, seq, **params)
        agree_global(seq, seq, **params)
        agree_local(seq, seq[1:], **params)
        agree_global(seq, seq[:-1], **params)



# Pairs of the parameter-edge table: lengths on both sides of the lane
# counts, a random pair and a copy with a few edits.
def _edge_pairs():
    rng = random.Random(44)
    pairs = []
    for n, m in ((17, 33), (65, 63), (130, 129)):
        query = bytes(rng.choice(b"ACGT") for _ in range(n))
        edited = bytearray(query[:m])
        for i in rng.sample(range(len(edited)), 3):
            edited[i] = rng.choice(b"ACGT")
        pairs.append((query, bytes(edited)))
    pairs.append((pairs[0][0], bytes(rng.choice(b"ACGT") for _ in range(40))))
    return pairs


EDGE_PAIRS = _edge_pairs()


@pytest.mark.parametrize("name, others", EDGE_PARAMETERS, ids=repr)
@pytest.mark.parametrize("value", EDGE_VALUES)
def test_scores_agree_at_every_parameter_edge(name, others, value):
    params = dict(others, **{name: value})
    for query, target in EDGE_PAIRS:
        agree_score_roads(query, target, **params)


@pytest.mark.parametrize("limit", LANE_LIMITS)
@pytest.mark.parametrize("gaps", LIMIT_GAPS, ids=repr)
def test_scores_agree_on_each_lane_limit(limit, gaps):
    for offset in (-1, 0, 1):
        for split in (0.5, 0.1):
            query, target, match, mismatch = limit_pair(limit, offset, split)
            score = agree_score_roads(query, target, match_score=match,
                                      mismatch_score=mismatch, **gaps)
            assert score == limit + offset


def test_local_scores_with_gap_scores_beyond_16_bits():
    a = (b"GCAGGCCGGGAGTCCCTGAGAGGCTTGTTCCGGAAATGTGCCATCTGCGTGCGAACGCAGCGTAAGAGGAGGGCTAGCTG"
         b"CGTCGAGATCGGGATCTCAAAACCATCGAAGTCTCCTTTACTTCTCT")
    assert agree_score_roads(a, a + b"A", match_score=2, mismatch_score=-1,
                             gap_score=-20000) == 254
    assert agree_score_roads(b"TGGACCAACCTGCACTCCAACGTTACGTGGGCTGCCGCGTTATCACG",
                             b"GTGCAGGCAGAAACTGCCCCATTATACTCTACATAGGGTTCTCACTCCA",
                             match_score=2, mismatch_score=6, gap_score=-20000) == 250
