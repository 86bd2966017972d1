"""One query against many targets for the metrics with a multi-target kernel:
the byte road (every target handed to the kernel at once) and the per-target
road must give the single-pair results, with and without cutoffs, and the
byte road must let other threads run while it works on large inputs."""

import random
import sys
import threading
import time

import numpy as np
import pytest

from agreement import release_lock_steps

from conftest import require_hooks
from reference import indel, levenshtein, levenshtein_capped, osa

QUERY_LENGTHS = [1, 63, 64, 65, 127, 128, 129, 192, 193, 256]
# More than eight targets, not a multiple of eight, empty ones included.
TARGET_LENGTHS = [0, 1, 7, 64, 300, 1, 0, 300, 64, 7, 2]
WIDE = "\u0101\u0102"  # a 2-byte str target forces the per-target road


def _bytes(rng, n, alphabet):
    return bytes(rng.choice(alphabet) for _ in range(n))


def _targets(rng, query, alphabet):
    targets = [_bytes(rng, n, alphabet) for n in TARGET_LENGTHS]
    # Near copies of the query, so that small distances (and cutoffs around
    # them) occur at every query length.
    near = bytearray(query)
    near[len(near) // 2] ^= 1
    targets += [bytes(near), query, query[1:]]
    return targets


def check_levenshtein_roads(tier, query, targets, cutoff=None):
    """Every road of the one-to-many functions against the single pair."""
    pair = [tier.levenshtein_score(query, t, cutoff) for t in targets]
    scores = tier.levenshtein_scores(query, targets, cutoff)
    assert scores.dtype == np.int64 and scores.shape == (len(targets),)
    assert scores.tolist() == pair
    normalized = [tier.levenshtein_normalized_score(query, t, cutoff) for t in targets]
    assert tier.levenshtein_normalized_scores(query, targets, cutoff).tolist() == normalized
    if cutoff is None:
        got = tier.levenshtein_top_k(query, targets, len(targets))
        assert [(d, i) for _, d, i in got] == [(d, i) for i, d in enumerate(pair)]
        assert all(t is targets[i] for t, _, i in got)
        got = tier.levenshtein_normalized_top_k(query, targets, len(targets))
        assert [s for _, s, _ in got] == normalized
    return pair


@pytest.mark.parametrize("m", QUERY_LENGTHS)
def test_levenshtein_byte_road_equals_single_pairs(tier, m):
    rng = random.Random(m)
    for alphabet in (b"ab", bytes(range(256))):
        query = _bytes(rng, m, alphabet)
        targets = _targets(rng, query, alphabet)
        byte_road = check_levenshtein_roads(tier, query, targets)
        # One 2-byte str target sends the whole call to the per-target road.
        latin = query.decode("latin-1")
        per_target = tier.levenshtein_scores(latin, targets + [WIDE])
        assert per_target.tolist() == byte_road + [levenshtein(latin, WIDE)]
        if m <= 65:
            assert byte_road == [levenshtein(query, t) for t in targets]


@pytest.mark.parametrize("m", [1, 5, 64, 65, 200, 256])
def test_levenshtein_cutoffs_on_both_roads(tier, m):
    rng = random.Random(100 + m)
    query = _bytes(rng, m, b"abc")
    targets = _targets(rng, query, b"abc") + [b""]
    distances = tier.levenshtein_scores(query, targets).tolist()
    for cutoff in sorted({0, 1, 2, m // 2, m - 1, m, m + 1} | {d + e for d in distances for e in (-1, 0, 1)}):
        if cutoff < 0:
            continue
        expected = [levenshtein_capped(query, t, cutoff) if d <= 65 else None for t, d in zip(targets, distances)]
        got = check_levenshtein_roads(tier, query, targets, cutoff)
        # min(distance, cutoff + 1), an empty target keeps its length.
        assert got == [d if (not t or d <= cutoff) else cutoff + 1 for t, d in zip(targets, distances)]
        assert all(e is None or e == g for e, g in zip(expected, got))
        latin = query.decode("latin-1")
        assert tier.levenshtein_scores(latin, targets + [WIDE], cutoff).tolist()[:-1] == got


@pytest.mark.parametrize("cutoff", [None, -1, -7])
def test_negative_cutoffs_mean_none(tier, cutoff):
    targets = [b"sunday", b"saturday", b""]
    assert tier.levenshtein_scores(b"saturday", targets, cutoff).tolist() == [3, 0, 8]
    assert tier.levenshtein_scores("saturday", targets + [WIDE], cutoff).tolist() == [3, 0, 8, 8]
    assert tier.levenshtein_scores("saturday", targets + [WIDE], 1).tolist() == [2, 0, 8, 2]


def test_levenshtein_examples(tier):
    targets = ["sunday", "saturday"]
    assert tier.levenshtein_scores("saturday", targets).tolist() == [3, 0]
    assert tier.levenshtein_scores("saturday", targets, 2).tolist() == [3, 0]
    assert tier.levenshtein_scores("saturday", targets, 1).tolist() == [2, 0]
    assert tier.levenshtein_normalized_scores("saturday", targets).tolist() == [1 - 3 / 8, 1.0]
    assert tier.levenshtein_normalized_scores("saturday", targets, 1).tolist() == [1 - 2 / 8, 1.0]
    assert tier.levenshtein_normalized_scores(b"", [b""]).tolist() == [1.0]
    assert tier.levenshtein_normalized_scores(b"abcd", [b""]).tolist() == [0.0]
    # An empty query takes the per-target road and ignores the cutoff.
    assert tier.levenshtein_scores(b"", [b"abc", b"", [1, 2]], 1).tolist() == [3, 0, 2]
    # 257 bytes: per-target road, the single-pair kernel's distances.
    long_query = bytes(range(256)) + b"a"
    assert tier.levenshtein_scores(long_query, [b"a", long_query]).tolist() == [256, 0]


def test_empty_targets(tier):
    for name in ("levenshtein_scores", "levenshtein_normalized_scores"):
        out = getattr(tier, name)(b"abc", [])
        assert out.shape == (0,)
        assert out.dtype == (np.int64 if name == "levenshtein_scores" else np.float64)
    assert tier.levenshtein_top_k(b"abc", []) == []
    assert tier.levenshtein_normalized_top_k(b"abc", [], 3) == []


def test_input_kinds_agree(tier):
    """bytes against 1-byte str compare unit for unit; other kinds go through
    the intake; one call may mix them."""
    targets = [b"sunday", "sunday", "s\u00fcnday", ["s", "u", "n"], BytesSub(b"saturday"), StrSub("x")]
    got = tier.levenshtein_scores("saturday", targets).tolist()
    assert got == [3, 3, 4, 6, 0, 8]
    assert tier.levenshtein_scores(StrSub("saturday"), targets).tolist() == got
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        tier.levenshtein_scores(b"abc", [b"abc", "\u0101bc"])


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


def test_targets_read_once(tier):
    targets = [b"sunday", b"monday", b"saturday"]
    assert tier.levenshtein_scores(b"saturday", (t for t in targets)).tolist() == [3, 5, 0]
    got = tier.levenshtein_top_k(b"saturday", iter(targets), 2)
    assert sorted(d for _, d, _ in got) == [0, 3]
    assert all(t is targets[i] for t, _, i in got)


def test_top_k(tier):
    rng = random.Random(5)
    query = _bytes(rng, 20, b"abcd")
    targets = [_bytes(rng, rng.randrange(30), b"abcd") for _ in range(40)]
    distances = tier.levenshtein_scores(query, targets).tolist()
    similarities = tier.levenshtein_normalized_scores(query, targets).tolist()
    for k in (0, 1, 3, 8, 39, 40, 100):
        got = tier.levenshtein_top_k(query, targets, k)
        assert len(got) == min(k, len(targets))
        assert sorted(d for _, d, _ in got) == sorted(distances)[:k]
        assert all(t is targets[i] and d == distances[i] and type(d) is int for t, d, i in got)
        got = tier.levenshtein_normalized_top_k(query, targets, k)
        assert sorted((s for _, s, _ in got), reverse=True) == sorted(similarities, reverse=True)[:k]
        assert all(s == similarities[i] and type(s) is float for _, s, i in got)
    assert tier.levenshtein_top_k(query, targets) == tier.levenshtein_top_k(query, targets, 5)


def test_argument_errors(tier):
    with pytest.raises(RuntimeError, match="^std::bad_cast$"):
        tier.levenshtein_scores("a", ["b"], 1.5)
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        tier.levenshtein_scores("a", 5)
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        tier.levenshtein_top_k("a", 5)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tier.levenshtein_top_k("a", ["b"], -1)


def check_damerau_roads(tier, query, targets):
    pair = [tier.damerau_levenshtein_score(query, t) for t in targets]
    scores = tier.damerau_levenshtein_scores(query, targets)
    assert scores.dtype == np.int64 and scores.tolist() == pair
    normalized = [tier.damerau_levenshtein_normalized_score(query, t) for t in targets]
    assert tier.damerau_levenshtein_normalized_scores(query, targets).tolist() == normalized
    got = tier.damerau_levenshtein_top_k(query, targets, len(targets))
    assert [(d, i) for _, d, i in got] == [(d, i) for i, d in enumerate(pair)]
    assert all(t is targets[i] for t, _, i in got)
    got = tier.damerau_levenshtein_normalized_top_k(query, targets, len(targets))
    assert [s for _, s, _ in got] == normalized
    return pair


@pytest.mark.parametrize("m", [1, 2, 7, 63, 64, 65, 100])
def test_damerau_roads_equal_single_pairs(tier, m):
    """Up to 64 query bytes the byte road; past it the per-target road."""
    rng = random.Random(200 + m)
    for alphabet in (b"ab", b"abcd", bytes(range(256))):
        query = _bytes(rng, m, alphabet)
        targets = _targets(rng, query, alphabet)
        swapped = bytearray(query)
        swapped[0:2] = swapped[1::-1]
        targets.append(bytes(swapped))
        byte_road = check_damerau_roads(tier, query, targets)
        latin = query.decode("latin-1")
        per_target = tier.damerau_levenshtein_scores(latin, targets + [WIDE])
        assert per_target.tolist() == byte_road + [osa(latin, WIDE)]
        short = [t for t in targets if len(t) <= 64]
        assert [d for t, d in zip(targets, byte_road) if len(t) <= 64] == [osa(query, t) for t in short]


def test_damerau_examples(tier):
    assert tier.damerau_levenshtein_scores("ca", ["abc", b"abc"]).tolist() == [3, 3]
    assert tier.damerau_levenshtein_scores(b"ab", [b"ba", b"", b"ab"]).tolist() == [1, 2, 0]
    assert tier.damerau_levenshtein_scores("ab", [b"ba", WIDE]).tolist() == [1, 2]
    assert tier.damerau_levenshtein_scores(b"", [b"abc", b""]).tolist() == [3, 0]
    lengths = [0, 1, 2, 40, 0, 1, 2, 40, 9]  # nine targets: a group and one more
    targets = [b"x" * n for n in lengths]
    assert tier.damerau_levenshtein_scores(b"xy", targets).tolist() == [max(n, 2) - (n > 0) for n in lengths]
    assert tier.damerau_levenshtein_normalized_scores(b"", [b""]).tolist() == [1.0]
    assert tier.damerau_levenshtein_normalized_scores(b"abc", [b""]).tolist() == [0.0]
    assert tier.damerau_levenshtein_normalized_scores("ca", ["abc"]).tolist() == [0.0]
    assert tier.damerau_levenshtein_top_k(b"ab", []) == []
    assert tier.damerau_levenshtein_scores(b"ab", (t for t in [b"ba", b"ab"])).tolist() == [1, 0]
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        tier.damerau_levenshtein_top_k(b"ab", 3)
    with pytest.raises(TypeError, match="^bytes and str inputs cannot be aligned directly"):
        tier.damerau_levenshtein_scores(b"ab", [b"ab", "\u0101"])


def _progress_during(call):
    """Runs `call` while another thread counts; returns how far it counted
    while `call` ran.  The thread switch interval is made so long that a
    thread holding the interpreter lock never hands it over on its own, so
    the count can only move while `call` has released the lock."""
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)  # releases the lock; takes it back when it is free

    old = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    worker = threading.Thread(target=count)
    try:
        worker.start()
        while counter[0] == 0:
            time.sleep(0)
        before = counter[0]
        result = call()
        after = counter[0]
    finally:
        stop.set()
        worker.join()
        sys.setswitchinterval(old)
    return after - before, result


@pytest.mark.parametrize(
    "name, m, released",
    [
        ("levenshtein_scores", 100, False),  # exactly the threshold: kept
        ("levenshtein_scores", 100, True),
        ("damerau_levenshtein_scores", 64, False),
        ("damerau_levenshtein_scores", 64, True),
    ],
)
def test_lock_release_threshold(tier, name, m, released):
    # The most targets that keep the lock, or one more (100 x 240 on _tiera,
    # 100 x 60 on _tierc).
    steps = release_lock_steps(tier)
    if steps is None:  # never released
        steps, released = 24000, False
    n = steps // m + released
    rng = random.Random(n)
    query = _bytes(rng, m, b"ab")
    targets = [_bytes(rng, 3, b"ab") for _ in range(n)]
    fn = getattr(tier, name)
    progress, out = _progress_during(lambda: fn(query, targets))
    if not released:
        assert progress == 0
    single = getattr(tier, name.replace("_scores", "_score"))
    assert out.tolist() == [single(query, t) for t in targets]


@pytest.mark.parametrize(
    "name, m, n", [("levenshtein_scores", 200, 20000), ("damerau_levenshtein_scores", 64, 40000)]
)
def test_large_byte_road_releases_the_interpreter_lock(tier, name, m, n):
    rng = random.Random(m)
    query = _bytes(rng, m, b"acgt")
    targets = [_bytes(rng, m, b"acgt") for _ in range(n)]
    fn = getattr(tier, name)
    # The lock is given up for the kernel only; retry a few times in case the
    # counting thread is slow to wake.
    for _ in range(5):
        progress, out = _progress_during(lambda: fn(query, targets))
        if progress:
            break
    # The portable tier has no many-target kernel and keeps the lock.
    assert (progress > 0) == (release_lock_steps(tier) is not None)
    single = getattr(tier, name.replace("_scores", "_score"))
    assert out[:30].tolist() == [single(query, t) for t in targets[:30]]


@pytest.mark.parametrize("m", [1, 2, 7, 63, 64])
def test_indel_multi_kernel(tier, m):
    require_hooks(tier)
    rng = random.Random(300 + m)
    for alphabet in (b"ab", bytes(range(256))):
        query = _bytes(rng, m, alphabet)
        targets = _targets(rng, query, alphabet)
        got = tier._test_indel_multi(query, targets).tolist()
        assert got == tier.indel_scores(query, targets).tolist()
        assert [d for t, d in zip(targets, got) if len(t) <= 64] == [
            indel(query, t) for t in targets if len(t) <= 64
        ]
    assert tier._test_indel_multi(b"saturday", [b"sunday", b"", b"saturday"]).tolist() == [4, 8, 0]


def test_small_calls_keep_the_lock(tier):
    query = b"x" * 64
    n = min(100, (release_lock_steps(tier) or 6400) // 64)
    targets = [b"y" * 64] * n
    progress, out = _progress_during(lambda: tier.levenshtein_scores(query, targets))
    assert progress == 0
    assert out.tolist() == [64] * n
