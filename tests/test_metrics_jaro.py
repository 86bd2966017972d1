import math
import random

import numpy as np
import pytest

from reference import jaro, jaro_winkler


class Text(str):
    pass


# Any target that is not byte-compatible, or longer than 256, sends every
# target of a call to the per-target road.
PER_TARGET_ROAD = b"z" * 257


@pytest.mark.parametrize(
    "a, b, expected",
    [
        ("MARTHA", "MARHTA", 0.9444444444444445),
        ("aaaabc", "aaabca", 0.9444444444444445),  # c = 3 gives T = 1, never 1.5
        ("DIXON", "DICKSONX", 0.7666666666666666),
        ("cbac", "ccbca", 0.7833333333333333),
        ("CRATE", "TRACE", 0.7333333333333334),
        ("ab", "ba", 0.0),  # window 0: no position matches its own
        ("a", "a", 1.0),
        ("", "", 1.0),
        ("", "a", 0.0),
        (b"abc", "abc", 1.0),  # bytes against a 1-byte str, unit for unit
        ("abc", "ab\u0109", jaro("abc", "ab\u0109")),  # two str kinds
        ("\U0001f600ab", "ab\U0001f600", jaro("\U0001f600ab", "ab\U0001f600")),
        ([1, 2, 3], [1, 2, 3], 1.0),
        ([1, 2, 3], [1.0, True, 3], jaro([1, 2, 3], [1, 1, 3])),  # 1, 1.0, True: one symbol
        (Text("MARTHA"), "MARHTA", 0.9444444444444445),
    ],
)
def test_jaro_similarity(tier, a, b, expected):
    assert tier.jaro_similarity(a, b) == expected
    assert tier.jaro_similarity(query=a, target=b) == expected


@pytest.mark.parametrize(
    "a, b, keywords, expected",
    [
        ("MARTHA", "MARHTA", {}, 0.9611111111111111),
        ("DIXON", "DICKSONX", {}, 0.8133333333333332),
        ("cbac", "ccbca", {}, 0.8049999999999999),  # the product is rounded first
        ("CRATE", "TRACE", {}, 0.7333333333333334),  # passes the threshold, prefix 0
        ("abcdx", "abcdy", {"prefix_weight": 0.3}, 1.0266666666666666),  # no clamp
        ("", "", {}, 1.0),
        ("", "a", {}, 0.0),
        ("abcdx", "abcdy", {"prefix_cap": 0}, jaro("abcdx", "abcdy")),
        ("abcdx", "abcdy", {"prefix_cap": 2}, jaro_winkler("abcdx", "abcdy", prefix_cap=2)),
        ("abcdx", "abcdy", {"prefix_cap": 2**64 - 1}, jaro_winkler("abcdx", "abcdy", prefix_cap=99)),
        ("abcdx", "abcdy", {"prefix_cap": "3"}, jaro_winkler("abcdx", "abcdy", prefix_cap=3)),
        ("abc", "abd", {"prefix_threshold": math.nan}, jaro_winkler("abc", "abd", prefix_threshold=-1)),
        ("abc", "abd", {"prefix_threshold": 1.5}, jaro("abc", "abd")),
        ("abc", "abd", {"prefix_weight": -0.5}, jaro_winkler("abc", "abd", prefix_weight=-0.5)),
        ([1, 2, 3, 4, 5], [1, 2, 3, 4, 6], {}, jaro_winkler([1, 2, 3, 4, 5], [1, 2, 3, 4, 6])),
        ("ab\u0100d", "ab\u0100e", {}, jaro_winkler("ab\u0100d", "ab\u0100e")),
    ],
)
def test_jaro_winkler_similarity(tier, a, b, keywords, expected):
    assert tier.jaro_winkler_similarity(a, b, **keywords) == expected


def test_jaro_winkler_threshold_equal_to_the_value_boosts(tier):
    sim = tier.jaro_similarity("abcdx", "abcdy")
    boosted = tier.jaro_winkler_similarity("abcdx", "abcdy", prefix_threshold=sim)
    assert boosted == jaro_winkler("abcdx", "abcdy") > sim
    assert tier.jaro_winkler_similarity("abcdx", "abcdy", prefix_threshold=math.nextafter(sim, 2)) == sim


@pytest.mark.parametrize(
    "call",
    [
        lambda m: m.jaro_winkler_similarity("a", "a", prefix_cap=-1),
        lambda m: m.jaro_winkler_similarity("a", "a", prefix_cap=4.0),
        lambda m: m.jaro_winkler_similarity("a", "a", prefix_cap=2**64),
        lambda m: m.jaro_winkler_similarity("a", "a", prefix_weight="x"),
        lambda m: m.jaro_winkler_similarity("a", "a", 0.1),  # keywords only
        lambda m: m.jaro_winkler_similarities("a", ["a"], 0.1),
        lambda m: m.jaro_winkler_similarities("a", ["a"], prefix_cap=-1),
        lambda m: m.jaro_similarity("a"),
    ],
)
def test_refused_arguments(tier, call):
    with pytest.raises(TypeError):
        call(tier)


@pytest.mark.parametrize(
    "call",
    [
        lambda m: m.jaro_similarity(b"abc", "\u0100"),
        lambda m: m.jaro_winkler_similarity(b"abc", "\u0100"),
        lambda m: m.jaro_similarities(b"abc", [b"abc", "\u0100"]),
        lambda m: m.jaro_winkler_similarities(b"abc", [b"abc", "\u0100"]),
    ],
)
def test_bytes_against_wide_str(tier, call):
    with pytest.raises(TypeError, match="bytes and str inputs cannot be aligned directly"):
        call(tier)


def test_jaro_similarities_examples(tier):
    out = tier.jaro_similarities(b"MARTHA", [b"MARHTA", b"DIXON", b""])
    assert out.dtype == np.float64 and out.shape == (3,)
    assert out.tolist() == [0.9444444444444445, 0.0, 0.0]
    empty = tier.jaro_similarities(b"MARTHA", [])
    assert empty.dtype == np.float64 and empty.shape == (0,)
    assert tier.jaro_winkler_similarities(b"MARTHA", []).shape == (0,)
    gen = tier.jaro_similarities("MARTHA", (t for t in ["MARHTA", "MARTHA"]))
    assert gen.tolist() == [0.9444444444444445, 1.0]


@pytest.mark.parametrize("fn", ["jaro_similarities", "jaro_winkler_similarities"])
def test_targets_not_a_sequence(tier, fn):
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        getattr(tier, fn)("abc", 5)


def test_jaro_winkler_roads_round_differently(tier):
    # Byte-compatible inputs of at most 256: the fused vector road.
    assert tier.jaro_winkler_similarities("cbac", ["ccbca"]).tolist() == [0.805]
    # One wide target sends the call to the per-target road, rounded per step.
    assert tier.jaro_winkler_similarities("cbac", ["ccbca", "\u0100"]).tolist() == [
        0.8049999999999999,
        0.0,
    ]
    assert tier.jaro_winkler_similarities("cbac", ["ccbca", PER_TARGET_ROAD.decode()])[0] == (
        0.8049999999999999
    )


def _random_bytes(rng, n, alphabet):
    return bytes(rng.choice(alphabet) for _ in range(n))


# A query length and a longest target length from every word count, so
# that every (query words, target words) instance of the kernel runs.
QUERY_LENGTHS = [0, 1, 2, 3, 63, 64, 65, 127, 128, 129, 191, 192, 193, 255, 256]
LONGEST = [0, 1, 5, 64, 65, 100, 128, 129, 192, 193, 256]


@pytest.mark.parametrize("lq", QUERY_LENGTHS)
def test_vector_road_equals_per_target_road_and_reference(tier, lq):
    rng = random.Random(lq)
    for longest in LONGEST:
        alphabet = rng.choice([b"ab", b"abcd", bytes(range(256))])
        query = _random_bytes(rng, lq, alphabet)
        n = rng.choice([1, 7, 8, 9, 17])
        targets = [_random_bytes(rng, rng.randint(0, longest), alphabet) for _ in range(n)]
        targets[rng.randrange(n)] = _random_bytes(rng, longest, alphabet)
        if rng.random() < 0.3 and lq:
            targets[0] = query[: rng.randint(0, lq)]  # a long common prefix
        vector = tier.jaro_similarities(query, targets).tolist()
        per_target = tier.jaro_similarities(query, targets + [PER_TARGET_ROAD]).tolist()[:-1]
        expected = [jaro(query, t) for t in targets]
        assert vector == per_target == expected, (lq, longest)
        assert [tier.jaro_similarity(query, t) for t in targets] == expected

        params = {"prefix_weight": rng.choice([0.1, 0.25]), "prefix_cap": rng.choice([4, 300])}
        fused = [jaro_winkler(query, t, fused=True, **params) for t in targets]
        rounded = [jaro_winkler(query, t, **params) for t in targets]
        assert tier.jaro_winkler_similarities(query, targets, **params).tolist() == fused
        per_target = tier.jaro_winkler_similarities(query, targets + [PER_TARGET_ROAD], **params)
        assert per_target.tolist()[:-1] == rounded
        assert [tier.jaro_winkler_similarity(query, t, **params) for t in targets] == rounded


def _random_input(rng, n, kind):
    if kind == "bytes":
        return _random_bytes(rng, n, b"abc")
    if kind == "latin1":
        return "".join(rng.choice("ab\xe9") for _ in range(n))
    if kind == "ucs2":
        return "".join(rng.choice("ab\u0100") for _ in range(n))
    if kind == "ucs4":
        return "".join(rng.choice("ab\U0001f600") for _ in range(n))
    if kind == "subclass":
        return Text("".join(rng.choice("abc") for _ in range(n)))
    return [rng.choice([1, "x", (2,), 3.0]) for _ in range(n)]


KINDS = ["bytes", "latin1", "ucs2", "ucs4", "subclass", "objects"]


@pytest.mark.parametrize("kind", KINDS)
def test_every_input_kind_against_reference(tier, kind):
    rng = random.Random(kind)
    other = {"bytes": "bytes", "latin1": "latin1"}.get(kind, "ucs2")
    if kind == "objects":
        other = "objects"
    for la, lb in [(0, 0), (0, 3), (1, 1), (63, 64), (64, 65), (65, 65), (128, 200), (300, 256), (1024, 1000)]:
        a = _random_input(rng, la, kind)
        b = _random_input(rng, lb, other)
        assert tier.jaro_similarity(a, b) == jaro(a, b), (kind, la, lb)
        assert tier.jaro_winkler_similarity(a, b) == jaro_winkler(a, b), (kind, la, lb)
        targets = [b, _random_input(rng, lb // 2, other)]
        assert tier.jaro_similarities(a, targets).tolist() == [jaro(a, t) for t in targets]


def _similar(rng, a, kind):
    """`a` with about one symbol in ten replaced and some neighbours swapped,
    in the same kind."""
    out = list(a)
    for p in range(0, len(out) - 1, 10):
        out[p], out[p + 1] = out[p + 1], out[p]
        if p % 30 == 0:
            out[p] = _random_input(rng, 1, kind)[0]
    if kind == "bytes":
        return bytes(out)
    if kind == "objects":
        return out
    return type(a)("".join(out))


# Past 64 symbols on either side the pair road scans word blocks; past 256 the
# one-to-many functions take the per-target road.
LONG_PAIRS = [(64, 1000), (1000, 64), (257, 257), (300, 290), (1000, 1000), (1023, 1025),
              (5000, 70), (70, 5000)]


@pytest.mark.parametrize("kind", KINDS)
def test_long_pairs_against_reference(tier, kind):
    rng = random.Random("long" + kind)
    for la, lb in LONG_PAIRS:
        a = _random_input(rng, la, kind)
        for b in (_random_input(rng, lb, kind), _similar(rng, a, kind)[:lb]):
            want = jaro(a, b)
            assert tier.jaro_similarity(a, b) == want, (kind, la, lb)
            assert tier.jaro_similarity(b, a) == jaro(b, a), (kind, lb, la)
            assert tier.jaro_winkler_similarity(a, b) == jaro_winkler(a, b), (kind, la, lb)
            targets = [b, a, b[: lb // 2]]
            assert tier.jaro_similarities(a, targets).tolist() == [tier.jaro_similarity(a, t) for t in targets]
            assert tier.jaro_winkler_similarities(a, targets).tolist() == [
                tier.jaro_winkler_similarity(a, t) for t in targets
            ]


def test_top_k_examples(tier):
    targets = ["MARHTA", "DIXON"]
    got = tier.jaro_top_k("MARTHA", targets)
    assert got == [("MARHTA", 0.9444444444444445, 0), ("DIXON", 0.0, 1)]
    assert got[0][0] is targets[0] and got[1][0] is targets[1]
    assert tier.jaro_top_k("MARTHA", targets, 0) == []
    assert tier.jaro_top_k("MARTHA", targets, k=1) == [("MARHTA", 0.9444444444444445, 0)]
    assert tier.jaro_winkler_top_k("MARTHA", targets, k=1) == [("MARHTA", 0.9611111111111111, 0)]
    assert tier.jaro_winkler_top_k("MARTHA", iter(targets)) == [
        ("MARHTA", 0.9611111111111111, 0),
        ("DIXON", 0.0, 1),
    ]
    assert tier.jaro_top_k("MARTHA", []) == []


@pytest.mark.parametrize(
    "call",
    [
        lambda m: m.jaro_winkler_top_k("a", ["a"], 1),  # k is keyword-only here
        lambda m: m.jaro_top_k("a", ["a"], -1),
        lambda m: m.jaro_winkler_top_k("a", ["a"], k=-1),
        lambda m: m.jaro_top_k("a", ["a"], 1.0),
        lambda m: m.jaro_top_k("a", 5),
        lambda m: m.jaro_winkler_top_k("a", 5),
    ],
)
def test_top_k_refused(tier, call):
    with pytest.raises(TypeError):
        call(tier)


def _best(scores, k):
    return sorted(scores, reverse=True)[:k]


@pytest.mark.parametrize("road", ["vector", "per-target"])
def test_every_road_agrees(tier, road):
    """Similarities, top-k and single pairs tell one story on both roads."""
    rng = random.Random(road)
    for _ in range(20):
        query = _random_bytes(rng, rng.choice([0, 5, 64, 65, 200]), b"abc")
        targets = [_random_bytes(rng, rng.randint(0, 80), b"abc") for _ in range(rng.randint(0, 20))]
        if road == "per-target":
            targets.append(PER_TARGET_ROAD)
        for sims, top_k, single in [
            (tier.jaro_similarities, tier.jaro_top_k, tier.jaro_similarity),
            (tier.jaro_winkler_similarities, tier.jaro_winkler_top_k, None),
        ]:
            scores = sims(query, targets).tolist()
            if single is not None:
                assert scores == [single(query, t) for t in targets]
            everything = top_k(query, targets, k=len(targets))
            assert everything == [(t, s, i) for i, (t, s) in enumerate(zip(targets, scores))]
            k = rng.randint(0, len(targets))
            kept = top_k(query, targets, k=k)
            assert len(kept) == k
            # Which of several tied targets survives is the heap's business.
            assert sorted((s for _, s, _ in kept), reverse=True) == _best(scores, k)
            assert len({i for _, _, i in kept}) == k
            assert all(s == scores[i] and t is targets[i] for t, s, i in kept)
