"""`cdist_top_k`: the k best pairs of two collections.  With one worker the
list must be exactly what a small Python model of the selection gives over
the `cdist` cells (query order, bounded heaps, merge); with several, the
same scores.  Pruning by the length bound must never change a result."""

import _thread
import io
import math
import random
import threading
import time

import pytest

from bulk_helpers import FLOAT_IDS, RecordingBar, random_inputs, thread_ids, threads_left, weights
from bulk_helpers import one_to_many_cells, tied_block_inputs
from bulk_helpers import PROMPT_SECONDS
from bulk_helpers import skip_stub_tier  # noqa: F401  (autouse)
from conftest import require_hooks

KS = [0, 1, 5, 1000]


def offer(heap, k, hit):
    """The bounded heap of the workers and the merge: smallest score at
    slot 0, a replacement sinking the hole along the smaller child (the
    right one on ties)."""
    n = len(heap)
    if n < k:
        heap.append(hit)
        p = n
        while p > 0 and heap[(p - 1) // 2][0] > hit[0]:
            heap[p] = heap[(p - 1) // 2]
            p = (p - 1) // 2
        heap[p] = hit
        return
    if k == 0 or not hit[0] > heap[0][0]:
        return
    last = heap[n - 1]
    heap[n - 1] = heap[0]
    size, hole = n - 1, 0
    while 2 * hole + 2 < size:
        left, right = 2 * hole + 1, 2 * hole + 2
        child = left if heap[right][0] > heap[left][0] else right
        heap[hole] = heap[child]
        hole = child
    if 2 * hole + 1 < size:
        heap[hole] = heap[2 * hole + 1]
        hole = 2 * hole + 1
    for value, start in ((last, hole), (hit, n - 1)):
        p = start
        while p > 0 and heap[(p - 1) // 2][0] > value[0]:
            heap[p] = heap[(p - 1) // 2]
            p = (p - 1) // 2
        heap[p] = value


def model(tier, queries, targets, scorer, k, reject_duplicates=False, cells=None, **keywords):
    """One worker's result, built from the `cdist` cells (or the cells
    given) of each pair in the orientation the rows compute it."""
    same = targets is queries
    if cells is None:
        cells = tier.cdist(queries, list(targets), scorer=scorer, **keywords).tolist()
    order = sorted(range(len(queries)), key=lambda i: -len(queries[i]))
    torder = order if same else list(range(len(targets)))
    heap = []
    for row, q in enumerate(order):
        for c in range(row + 1 if same else 0, len(targets)):
            t = torder[c]
            s = cells[q][t]
            a, b = queries[q], targets[t]
            a = a.encode("latin-1") if isinstance(a, str) else a
            b = b.encode("latin-1") if isinstance(b, str) else b
            if reject_duplicates and s == 1.0 and a and a == b:
                continue
            offer(heap, k, (s, q, t))
            if same:
                offer(heap, k, (s, t, q))
    return merged_hits(heap, k, queries, targets)


def merged_hits(heap, k, queries, targets):
    """The one worker's heap merged into the result list."""
    merged = []
    for hit in heap:
        offer(merged, k, hit)
    return [(s, queries[q], targets[t]) for s, q, t in merged]


def same_objects(got, expected):
    return all(a[1] is b[1] and a[2] is b[2] for a, b in zip(got, expected))


def tables(rng, scorer):
    if scorer == 5:
        queries = random_inputs(rng, [6] * 8, alphabet=b"ab")
        return queries, random_inputs(rng, [6] * 10, alphabet=b"ab")
    lengths = [0, 1, 2, 3, 5, 8, 8, 20, 64, 65, 100]
    queries = random_inputs(rng, lengths, alphabet=b"abc")
    targets = random_inputs(rng, lengths + [4, 4, 30], alphabet=b"abc")
    return queries, targets + queries[:3]


@pytest.mark.parametrize("scorer", FLOAT_IDS)
def test_one_worker_equals_the_model(tier, scorer):
    rng = random.Random(scorer)
    queries, targets = tables(rng, scorer)
    for t in (targets, queries):
        for k in KS:
            for reject in (False, True):
                expected = model(tier, queries, t, scorer, k, reject)
                got = tier.cdist_top_k(queries, t, scorer=scorer, k=k, reject_duplicates=reject)
                assert got == expected, (scorer, k, reject, t is queries)
                assert same_objects(got, expected)
                many = tier.cdist_top_k(queries, t, scorer=scorer, k=k, cpu_count=3,
                                        reject_duplicates=reject)
                assert sorted(s for s, _, _ in many) == sorted(s for s, _, _ in expected)


@pytest.mark.parametrize("scorer", [1, 3, 9])
def test_long_rows_equal_the_model(tier, scorer):
    # Queries above 64 bytes run on the multi-word kernels with the heap's
    # bound as their cutoff, mixed with short ones.
    rng = random.Random(400 + scorer)
    lengths = [63, 64, 65, 4] + [rng.randint(100, 256) for _ in range(4)]
    queries = random_inputs(rng, lengths)
    targets = random_inputs(rng, lengths + [0, 128, 129, 256])
    for t in (targets, queries):
        for k in (1, 5, 60):
            expected = model(tier, queries, t, scorer, k)
            got = tier.cdist_top_k(queries, t, scorer=scorer, k=k)
            assert got == expected and same_objects(got, expected), (scorer, k)


@pytest.mark.parametrize("keywords", [
    {"prefix_weight": 0.3},
    {"prefix_weight": -0.25, "prefix_threshold": 0.0},
    {"prefix_weight": 0.25, "prefix_threshold": 0.99},
    {"prefix_cap": 0},
    {"prefix_weight": 2.0, "prefix_cap": 1},
    {"prefix_weight": math.nan},
    {"prefix_threshold": math.nan},
])
def test_jaro_winkler_prefix_keywords(tier, keywords):
    rng = random.Random(7)
    queries, targets = tables(rng, 7)
    for k in (1, 5):
        got = tier.cdist_top_k(queries, targets, scorer=7, k=k, **keywords)
        expected = model(tier, queries, targets, 7, k, **keywords)
        assert repr(got) == repr(expected)


def test_listed_values(tier):
    # A pair whose bound the closed ratio (r + 2) / 3 rounds one ulp below
    # its value must not be pruned.
    assert tier.cdist_top_k([b"aaa", b"A"], [b"aabb", b"ABCDEF"], scorer=6, k=1) == [
        (0.7222222222222223, b"A", b"ABCDEF")]
    assert tier.cdist_top_k([b"xyzuvw", b"abcdef"], [b"xyzuvw", b"abcdfe"], scorer=7, k=1,
                            prefix_weight=0.3) == [(1.011111111111111, b"abcdef", b"abcdfe")]
    # 1 - 1/3 is one ulp above 2/3.
    assert tier.cdist_top_k([b"abc", b"ab"], [b"abd", b"abc"], scorer=1, k=1) == [
        (1.0, b"abc", b"abc")]
    assert tier.cdist_top_k([b"xy", b"ab"], [b"xyq", b"abc"], scorer=1, k=2) == [
        (0.6666666666666667, b"xy", b"xyq"), (0.6666666666666667, b"ab", b"abc")]


def test_bound_is_never_below_a_value(tier):
    require_hooks(tier)
    rng = random.Random(11)
    inputs = random_inputs(rng, [0, 1, 2, 3, 4, 6, 7, 9, 13, 30, 64, 65, 100], alphabet=b"ab")
    for scorer in FLOAT_IDS:
        for weight, cap in ((0.1, 4), (0.25, 4), (0.3, 0), (-0.5, 4), (1.0, 1)):
            kw = {"prefix_weight": weight, "prefix_cap": cap, "prefix_threshold": 0.0}
            same_length = [x for x in inputs if len(x) == 7] if scorer == 5 else inputs
            if not same_length:
                continue
            cells = tier.cdist(same_length, list(same_length), scorer=scorer, **kw)
            for i, a in enumerate(same_length):
                for j, b in enumerate(same_length):
                    bound = tier._test_length_upper_bound(scorer, len(a), len(b), weight, cap)
                    assert math.isnan(bound) or cells[i, j] <= bound, (scorer, a, b, kw)
    # Weights that could lift a value past any bound prune nothing.
    assert math.isnan(tier._test_length_upper_bound(7, 4, 5, 0.3, 4))
    assert math.isnan(tier._test_length_upper_bound(7, 4, 5, math.nan, 4))
    assert math.isnan(tier._test_length_upper_bound(7, 4, 5, math.inf, 4))
    assert tier._test_length_upper_bound(7, 4, 5, -0.3, 4) == tier._test_length_upper_bound(
        6, 4, 5, 0.0, 0)


def test_symmetric_calls_offer_both_orientations(tier):
    a = [b"ab", b"abc", b"b"]
    got = tier.cdist_top_k(a, a, scorer=1, k=100)
    pairs = {(x, y) for _, x, y in got}
    assert len(got) == 6 and all(x is not y for _, x, y in got)
    assert pairs == {(x, y) for x in a for y in a if x is not y}
    equal_copy = tier.cdist_top_k(a, list(a), scorer=1, k=100)
    assert len(equal_copy) == 9 and sum(1 for s, x, y in equal_copy if x is y) == 3


def test_reject_duplicates(tier):
    a = [b"abc", "abc", b"", b"", b"abd"]
    got = tier.cdist_top_k(a, a, scorer=1, k=100, reject_duplicates=True)
    # bytes and a 1-byte str with the same bytes are equal; two empty inputs
    # (score 1.0) are kept, in both orientations.
    assert not any(s == 1.0 and x and x == y or (s == 1.0 and {type(x), type(y)} == {bytes, str})
                   for s, x, y in got)
    assert sum(1 for s, x, y in got if s == 1.0) == 2
    kept = tier.cdist_top_k(a, a, scorer=1, k=100)
    assert sum(1 for s, x, y in kept if s == 1.0) == 4
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tier.cdist_top_k(a, a, scorer=1, k=1, reject_duplicates=1)


TOPK_KIND = ("cdist_top_k currently requires byte-compatible inputs (bytes / 1-byte unicode). "
             "Wider unicode is not yet supported.")


@pytest.mark.parametrize("queries, targets, kw, error, message", [
    ([b"a"], [b"a"], {"scorer": 0}, ValueError,
     "cdist_top_k requires a normalized (similarity) scorer that returns a float in [0, 1]."),
    ([b"a"], [b"a"], {"scorer": lambda q, t: 1.0}, ValueError,
     "cdist_top_k scorer must be a normalized Scorer enum value or a known quorvan scoring "
     "function."),
    # The integer-id test comes before the inputs are looked at.
    (5, 5, {"scorer": 2}, ValueError,
     "cdist_top_k requires a normalized (similarity) scorer that returns a float in [0, 1]."),
    (["\u20ac"], [b"a"], {"scorer": 1}, NotImplementedError, TOPK_KIND),
    ([b"a"], 7, {"scorer": 1}, NotImplementedError, TOPK_KIND),
    ([b"a"], [b"a" * 257], {"scorer": 1}, NotImplementedError,
     "cdist_top_k: target 0 length 257 > SIMD cap 256"),
    ([b"a", b"b" * 300], [b"a"], {"scorer": 1}, NotImplementedError,
     "cdist_top_k: query 1 length 300 > SIMD cap 256"),
    ([b"abc", b"abcd"], [b"abc"], {"scorer": 5}, ValueError,
     "Hamming requires equal-length inputs (query 0 length 3, query 1 length 4)"),
    ([], [b"a", b"ab"], {"scorer": 5}, ValueError,
     "Hamming requires equal-length inputs (query 0 length 1, target 1 length 2)"),
    ([b"a"], [b"b"], {"scorer": 12}, RuntimeError, "cdist: unexpected double-valued scorer (12)"),
])
def test_failure_table(tier, queries, targets, kw, error, message):
    bar = RecordingBar()
    kw = {"k": 1, **kw}
    with pytest.raises(error) as exc:
        tier.cdist_top_k(queries, targets, tqdm=bar, cpu_count=2, **kw)
    assert str(exc.value) == message
    assert bar.calls == []


def test_edges(tier):
    assert tier.cdist_top_k([b"a"], [b"a" * 256], scorer=1, k=1) == [(1 / 256, b"a", b"a" * 256)]
    assert tier.cdist_top_k([b"a"], [], scorer=12, k=3) == []
    assert tier.cdist_top_k([b"a"], [b"b"], scorer=1, k=2**59 - 1) == [(0.0, b"a", b"b")]
    # Equal scores at the k-th place: a later equal hit never replaces the
    # root; a better one removes the root.
    assert tier.cdist_top_k([b"ab"], [b"ax", b"xb"], scorer=1, k=1) == [(0.5, b"ab", b"ax")]
    got = tier.cdist_top_k([b"ab"], [b"ax", b"xb", b"ab"], scorer=1, k=2)
    assert got == [(0.5, b"ab", b"xb"), (1.0, b"ab", b"ab")]
    # cpu_count 0 runs one worker; more workers than queries, one per query.
    expected = [(0.0, b"x", b"ab"), (1.0, b"ab", b"ab")]
    for cpu_count in (0, 1):
        assert tier.cdist_top_k([b"ab", b"x"], [b"ab"], scorer=9, k=5, cpu_count=cpu_count) == expected
    got = tier.cdist_top_k([b"ab", b"x"], [b"ab"], scorer=9, k=5, cpu_count=7)
    assert sorted(got) == sorted(expected)


@pytest.mark.parametrize("k", [2**59 - 1, 2**59, 2**63, 2**64 - 1])
def test_k_past_the_pairs_keeps_every_hit(tier, k):
    # Any k at or above the number of pairs, up to the largest the argument
    # takes, gives the list of k = pairs, in the same order.
    rng = random.Random(11)
    queries = random_inputs(rng, [0, 1, 3, 5, 8, 20])
    targets = random_inputs(rng, [2, 4, 9])
    for scorer in (1, 7):
        for t in (queries, targets):
            pairs = len(queries) * len(t)
            expected = tier.cdist_top_k(queries, t, scorer=scorer, k=pairs)
            assert len(expected) == (pairs - len(queries) if t is queries else pairs)
            assert repr(expected) == repr(model(tier, queries, t, scorer, pairs))
            got = tier.cdist_top_k(queries, t, scorer=scorer, k=k)
            assert repr(got) == repr(expected) and same_objects(got, expected)
            many = tier.cdist_top_k(queries, t, scorer=scorer, k=k, cpu_count=3)
            assert sorted(s for s, _, _ in many) == sorted(s for s, _, _ in expected)


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_bar(tier, cpu_count):
    rng = random.Random(4)
    queries = random_inputs(rng, [0, 3, 10, 1, 40])
    targets = random_inputs(rng, [0, 2, 5])
    for t in (targets, queries):
        for k in (0, 2):
            bar = RecordingBar()
            tier.cdist_top_k(queries, t, scorer=3, k=k, tqdm=bar, cpu_count=cpu_count)
            expected = weights(queries, t, t is queries)
            assert bar.calls[0] == ("factory", (), {"total": sum(expected)})
            assert bar.calls[-1] == ("close",)
            # Rows run longest query first; every row of non-zero weight
            # reports once.
            if t is not queries:
                assert sorted(bar.updates) == sorted(w for w in expected if w)
            assert sum(bar.updates) == sum(expected) and 0 not in bar.updates
    for queries, targets in (([], [b"a"]), ([b"a", b"b"], [])):
        bar = RecordingBar()
        assert tier.cdist_top_k(queries, targets, scorer=1, k=3, tqdm=bar) == []
        assert bar.calls == [("factory", (), {"total": 0}), ("close",)]


def test_real_tqdm(tier):
    tqdm = pytest.importorskip("tqdm")
    bars = []

    def factory(total):
        bars.append(tqdm.tqdm(total=total, file=io.StringIO()))
        return bars[-1]

    queries = random_inputs(random.Random(2), [5, 30, 0, 64, 9])
    tier.cdist_top_k(queries, queries, scorer=6, k=3, tqdm=factory, cpu_count=3)
    assert bars[0].n == bars[0].total == sum(weights(queries, queries, True))


def big_inputs():
    rng = random.Random(1)
    queries = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(300)]
    targets = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(2000)]
    return queries, targets


@pytest.mark.usefixtures("default_sigint")
def test_failures_end_the_call(tier):
    before = thread_ids()
    queries, targets = big_inputs()
    bar = RecordingBar(fail_update_at=2)
    start = time.monotonic()
    with pytest.raises(ZeroDivisionError, match="bar failed"):
        tier.cdist_top_k(queries, targets, scorer=11, k=5, tqdm=bar, cpu_count=3)
    assert time.monotonic() - start < PROMPT_SECONDS and ("close",) not in bar.calls
    assert threads_left(before) == []

    timer = threading.Timer(0.2, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tier.cdist_top_k(queries, targets, scorer=11, k=5, cpu_count=3)
    finally:
        timer.cancel()
        timer.join()  # its thread is gone before the thread check
    assert time.monotonic() - start < PROMPT_SECONDS
    assert threads_left(before) == []
    assert tier.cdist_top_k([b"ab"], [b"ba"], scorer=11, k=1, cpu_count=3) == [
        (0.5, b"ab", b"ba")]


def test_worker_faults(tier):
    require_hooks(tier)
    before = thread_ids()
    queries = random_inputs(random.Random(3), [10] * 20)
    expected = tier.cdist_top_k(queries, queries, scorer=1, k=7)
    try:
        for cpu_count in (1, 3):
            tier._test_bulk_fault("row", 5)
            bar = RecordingBar()
            with pytest.raises(MemoryError):
                tier.cdist_top_k(queries, queries, scorer=1, k=7, cpu_count=cpu_count, tqdm=bar)
            assert ("close",) not in bar.calls
            tier._test_bulk_fault("thread", 1)
            with pytest.raises(RuntimeError,
                               match="^cdist_top_k: could not start a worker thread$"):
                tier.cdist_top_k(queries, queries, scorer=1, k=7, cpu_count=cpu_count)
        tier._test_bulk_fault("thread", 2)
        got = tier.cdist_top_k(queries, queries, scorer=1, k=7, cpu_count=3)
        assert sorted(s for s, _, _ in got) == sorted(s for s, _, _ in expected)
    finally:
        tier._test_bulk_fault("off", 0)
    assert threads_left(before) == []
    assert tier.cdist_top_k(queries, queries, scorer=1, k=7) == expected


def row_weights(queries, targets):
    """The rows' progress weights in the order one worker reports them
    (longest query first), zero weights left out."""
    same = targets is queries
    order = sorted(range(len(queries)), key=lambda i: -len(queries[i]))
    torder = order if same else list(range(len(targets)))
    out = []
    for p, q in enumerate(order):
        lq = max(len(queries[q]), 1)
        out.append(sum(lq * max(len(targets[torder[c]]), 1)
                       for c in range(p + 1 if same else 0, len(targets))))
    return [w for w in out if w]


@pytest.mark.parametrize("scorer,keywords", [
    (1, {}), (3, {}), (6, {}), (7, {}), (7, {"prefix_weight": 0.25, "prefix_threshold": 0.0}),
    (9, {}), (11, {})])
def test_query_blocks_equal_the_one_to_many_functions(tier, scorer, keywords):
    # Short queries of every lane edge in blocks, many tied scores: one
    # worker's list, its objects and its progress are those of the rows
    # offered one at a time in row and target order.
    rng = random.Random(700 + scorer)
    queries, targets = tied_block_inputs(rng)
    for t in (targets, queries):
        cells = one_to_many_cells(tier, scorer, queries, t, **keywords)
        for k in (1, 5, 40):
            for reject in (False, True):
                expected = model(tier, queries, t, scorer, k, reject, cells=cells)
                bar = RecordingBar()
                got = tier.cdist_top_k(queries, t, scorer=scorer, k=k, reject_duplicates=reject,
                                       tqdm=bar, **keywords)
                assert repr(got) == repr(expected), (scorer, k, reject, t is queries)
                assert same_objects(got, expected)
                assert bar.updates == row_weights(queries, t)
                many = tier.cdist_top_k(queries, t, scorer=scorer, k=k, cpu_count=3,
                                        reject_duplicates=reject, **keywords)
                assert sorted(s for s, _, _ in many) == sorted(s for s, _, _ in expected)


@pytest.mark.usefixtures("default_sigint")
@pytest.mark.parametrize("cpu_count", [1, 3])
def test_block_rows_stop_at_every_position(tier, cpu_count):
    # A failing row anywhere in a unit of block rows, and an interrupt
    # during block rows, end the call; the next call is whole.
    require_hooks(tier)
    before = thread_ids()
    queries, targets = tied_block_inputs(random.Random(5))
    try:
        for n in (1, 2, 63, 64, 65, len(queries)):
            for scorer, t in ((1, targets), (7, queries)):
                bar = RecordingBar()
                tier._test_bulk_fault("row", n)
                with pytest.raises(MemoryError):
                    tier.cdist_top_k(queries, t, scorer=scorer, k=5, cpu_count=cpu_count,
                                     tqdm=bar)
                assert ("close",) not in bar.calls
    finally:
        tier._test_bulk_fault("off", 0)
    rng = random.Random(2)
    long_q = [bytes(rng.choice(b"acgt") for _ in range(64)) for _ in range(3000)]
    long_t = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(6000)]
    timer = threading.Timer(0.2, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tier.cdist_top_k(long_q, long_t, scorer=7, k=5, cpu_count=cpu_count)
    finally:
        timer.cancel()
        timer.join()
    assert time.monotonic() - start < PROMPT_SECONDS
    assert threads_left(before) == []
    expected = model(tier, queries, targets, 1, 5, cells=one_to_many_cells(tier, 1, queries,
                                                                           targets))
    assert repr(tier.cdist_top_k(queries, targets, scorer=1, k=5)) == repr(expected)
