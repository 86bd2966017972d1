"""`cdist_above_threshold` and `cdist_top_k` at many targets: the query
blocks list each row's hits as their tiles pass, a bounded number per unit
of rows, and leave the rest of a row to the one-to-many kernels.  With one
worker the events and the list must be those of a model that offers the
one-to-many functions' values row by row in target order, at every number
of targets (around the sizes where units used to shrink to 33, 32, 31, 2, 1
rows), at list sizes around the bound, and for queries of every length
class in one block; the memory of a call must not grow with the targets."""

import _thread
import random
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

from bulk_helpers import (ONE_TO_MANY, PROMPT_SECONDS, RecordingBar, as_bytes, thread_ids,
                          threads_left)
from bulk_helpers import skip_stub_tier  # noqa: F401  (autouse)
from conftest import child_script, require_hooks
from test_cdist_top_k import merged_hits, offer

# Targets around 2^20 / r for r = 33, 32, 31, 2, 1 and 0 (one row).
OLD_UNIT_EDGES = [31775, 31776, 32768, 32769, 2**19, 2**19 + 1, 2**20, 2**20 + 1]
# A unit lists at most this many hits before its rows go on one at a time,
# checked after each tile of 64 targets.
LIST_BOUND = 2**14

# Every word over "ab" of up to 10 letters.
POOL = [b""] + [format(i, f"0{n}b").translate(str.maketrans("01", "ab")).encode()
                for n in range(1, 11) for i in range(2**n)]


@pytest.fixture(scope="module")
def big_targets():
    """2^20 + 1 short targets over "ab" (shared objects), many near each
    query, so that hits and tied scores are everywhere."""
    rng = random.Random(45)
    return rng.choices(POOL, k=2**20 + 1)


def mixed_queries(rng, n, longest=20):
    """Queries of every block length class (and an empty and a long one,
    which are rows of their own), shuffled so that classes mix in a unit."""
    lengths = [0, 70] + [rng.randint(1, longest) for _ in range(n - 2)]
    queries = [bytes(rng.choice(b"ab") for _ in range(m)) for m in lengths]
    rng.shuffle(queries)
    return queries


def values(tier, scorer, query, targets):
    return np.asarray(getattr(tier, ONE_TO_MANY[scorer])(query, targets), dtype=np.float64)


def threshold_model(tier, scorer, queries, targets, threshold, bar=False):
    """One worker's events: row by row, target order, each mirror after its
    hit, the row's progress after its hits when there is a bar."""
    same = targets is queries
    lengths = np.array([max(len(t), 1) for t in targets] + [0], dtype=np.int64)
    suffix = np.cumsum(lengths[::-1])[::-1].tolist()
    out = []
    for i, q in enumerate(queries):
        start = i + 1 if same else 0
        row = values(tier, scorer, q, targets).tolist()
        for j in (np.nonzero(np.asarray(row[start:]) >= threshold)[0] + start).tolist():
            out.append((row[j], q, targets[j]))
            if same:
                out.append((row[j], targets[j], q))
        if bar:
            weight = max(len(q), 1) * suffix[start]
            if weight:
                out.append(("update", weight))
    return out


def top_k_model(tier, scorer, queries, targets, k, reject=False):
    """One worker's list: rows longest query first, offers in column order,
    a cell skipped only where the heap would reject it anyway."""
    same = targets is queries
    order = sorted(range(len(queries)), key=lambda i: -len(queries[i]))
    torder = np.array(order if same else range(len(targets)), dtype=np.int64)
    heap = []
    for p, q in enumerate(order):
        start = p + 1 if same else 0
        cols = torder[start:]
        row = values(tier, scorer, queries[q], targets)[cols]
        a = as_bytes(queries[q])
        c = 0
        while c < len(cols):
            if len(heap) >= k:
                later = np.nonzero(row[c:] > heap[0][0])[0] if k else []
                if not len(later):
                    break
                c += int(later[0])
            s, t = row[c], int(cols[c])
            c += 1
            if reject and s == 1.0 and a and a == as_bytes(targets[t]):
                continue
            offer(heap, k, (s, q, t))
            if same:
                offer(heap, k, (s, t, q))
    return merged_hits(heap, k, queries, targets)


def same_events(got, expected):
    assert len(got) == len(expected)
    for a, b in zip(got, expected):
        if a[0] == "update":
            assert a == b
        else:
            assert a[0] == b[0] and a[1] is b[1] and a[2] is b[2], (a, b)


class LogBar(RecordingBar):
    def __init__(self, log):
        super().__init__()
        self.log = log

    def update(self, n):
        self.log.append(("update", n))


def threshold_events(tier, scorer, queries, targets, threshold):
    log = []
    for hit in tier.cdist_above_threshold(queries, targets, scorer=scorer, threshold=threshold,
                                          tqdm=LogBar(log)):
        log.append(hit)
    return log


@pytest.mark.parametrize("n_targets", OLD_UNIT_EDGES)
def test_threshold_at_old_unit_edges(tier, big_targets, n_targets):
    rng = random.Random(n_targets)
    queries = mixed_queries(rng, 10)
    targets = big_targets[:n_targets]
    for scorer, threshold in ((1, 0.95), (9, 0.97)):
        expected = threshold_model(tier, scorer, queries, targets, threshold, bar=True)
        same_events(threshold_events(tier, scorer, queries, targets, threshold), expected)


@pytest.mark.parametrize("n_targets", OLD_UNIT_EDGES)
def test_top_k_at_old_unit_edges(tier, big_targets, n_targets):
    rng = random.Random(n_targets + 1)
    queries = mixed_queries(rng, 10)
    targets = big_targets[:n_targets]
    for scorer, k in ((1, 5), (9, 30)):
        expected = top_k_model(tier, scorer, queries, targets, k)
        same_events(tier.cdist_top_k(queries, targets, scorer=scorer, k=k), expected)


@pytest.mark.parametrize("scorer", [1, 3, 6, 7, 9])
def test_mixed_blocks_and_symmetric_inputs(tier, scorer):
    # Every length class in one unit, one collection against itself, ties
    # at the k-th place, duplicates rejected or not, thresholds at values.
    rng = random.Random(450 + scorer)
    queries = mixed_queries(rng, 150, longest=64)
    targets = rng.choices(POOL, k=5000) + queries[:20]
    for t in (targets, queries):
        cells = np.concatenate([values(tier, scorer, q, t) for q in queries])
        picks = np.unique(cells)[[-2, -4, -8]].tolist()
        for threshold in picks:
            expected = threshold_model(tier, scorer, queries, t, threshold, bar=True)
            same_events(threshold_events(tier, scorer, queries, t, threshold), expected)
        for k in (1, 7, 100, 1025):
            for reject in (False, True):
                expected = top_k_model(tier, scorer, queries, t, k, reject)
                got = tier.cdist_top_k(queries, t, scorer=scorer, k=k, reject_duplicates=reject)
                same_events(got, expected)


@pytest.mark.parametrize("rows", [1, 2, 3, 5])
def test_lists_around_their_bound(tier, rows):
    # Threshold 0 lists every cell: tiles of 64 targets fill the bound after
    # a number of targets that depends on the rows of the block; the rows
    # then go on one at a time from the next tile.  Heaps of more than the
    # tracked k list every cell too.
    rng = random.Random(rows)
    queries = [bytes(rng.choice(b"ab") for _ in range(rng.randint(1, 8))) for _ in range(rows)]
    tile_hits = 64 * rows
    edge = -(-LIST_BOUND // tile_hits) * 64
    for n_targets in sorted({edge - 64, edge - 1, edge, edge + 1, edge + 63, edge + 65}):
        targets = rng.choices(POOL, k=n_targets)
        expected = threshold_model(tier, 1, queries, targets, 0.0, bar=True)
        same_events(threshold_events(tier, 1, queries, targets, 0.0), expected)
        for k in (1100, LIST_BOUND // rows + 3):
            same_events(tier.cdist_top_k(queries, targets, scorer=9, k=k),
                        top_k_model(tier, 9, queries, targets, k))
    # One collection: each listed hit brings its mirror.
    many = [bytes(rng.choice(b"ab") for _ in range(rng.randint(1, 8))) for _ in range(300)]
    same_events(threshold_events(tier, 1, many, many, 0.0),
                threshold_model(tier, 1, many, many, 0.0, bar=True))


def test_several_workers_find_the_same(tier, big_targets):
    rng = random.Random(8)
    queries = mixed_queries(rng, 70)
    targets = big_targets[:60000]
    expected = threshold_model(tier, 9, queries, targets, 0.97)
    got = list(tier.cdist_above_threshold(queries, targets, scorer=9, threshold=0.97,
                                          cpu_count=4))
    key = lambda h: (h[0], id(h[1]), id(h[2]))  # noqa: E731
    assert sorted(map(key, got)) == sorted(map(key, expected))
    for k in (1, 10, 2000):
        expected = top_k_model(tier, 1, queries, targets, k)
        got = tier.cdist_top_k(queries, targets, scorer=1, k=k, cpu_count=4)
        assert sorted(s for s, _, _ in got) == sorted(s for s, _, _ in expected)


@pytest.mark.parametrize("row", [1, 2, 9, 10, 11])
def test_worker_error_mid_unit(tier, big_targets, row):
    # A failing row inside a unit of scanned rows: one worker delivers
    # exactly the rows before it, then the error; top-k raises it.
    require_hooks(tier)
    queries = mixed_queries(random.Random(row), 12)
    targets = big_targets[:32769]
    expected = threshold_model(tier, 1, queries[:row - 1], targets, 0.9)
    try:
        tier._test_bulk_fault("row", row)
        got = []
        with pytest.raises(MemoryError):
            for hit in tier.cdist_above_threshold(queries, targets, scorer=1, threshold=0.9):
                got.append(hit)
        same_events(got, expected)
        tier._test_bulk_fault("row", row)
        with pytest.raises(MemoryError):
            tier.cdist_top_k(queries, targets, scorer=1, k=3)
    finally:
        tier._test_bulk_fault("off", 0)
    same_events(tier.cdist_top_k(queries, targets, scorer=1, k=3),
                top_k_model(tier, 1, queries, targets, 3))


@pytest.mark.usefixtures("default_sigint")
def test_interrupt_during_a_scan(tier):
    # Long scans that find nothing: an interrupt ends next() and the top-k
    # call promptly, and every worker is joined.
    before = thread_ids()
    rng = random.Random(3)
    queries = [bytes(rng.choice(b"acgt") for _ in range(60)) for _ in range(2000)]
    targets = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(20000)]
    for run in ("threshold", "top_k"):
        timer = threading.Timer(0.3, _thread.interrupt_main)
        start = time.monotonic()
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                if run == "threshold":
                    it = tier.cdist_above_threshold(queries, targets, scorer=7, threshold=1.0,
                                                    cpu_count=2)
                    next(it)
                else:
                    tier.cdist_top_k(queries, targets, scorer=1, k=3, cpu_count=2)
        finally:
            timer.cancel()
            timer.join()
        it = None
        assert time.monotonic() - start < PROMPT_SECONDS
    assert threads_left(before) == []


MEMORY_SCRIPT = """
import random
rng = random.Random(1)
def words(n):
    return ["".join(rng.choice("abcdefghijklmnop") for _ in range(16)) for _ in range(n)]
queries, targets = words(10000), words(20000)
list(tier.cdist_above_threshold(queries[:9], targets[:99], scorer=1, threshold=0.9, cpu_count=8))
tier.cdist_top_k(queries[:9], targets[:99], scorer=1, k=3, cpu_count=8)
def status(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field))
def peak():
    return status("VmHWM:")
# The peak so far is set back to the current size.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
start = status("VmRSS:")
n = sum(1 for _ in tier.cdist_above_threshold(queries, targets, scorer=1, threshold=0.95,
                                              cpu_count=8))
sparse = peak() - start
tier.cdist_top_k(queries, targets, scorer=9, k=10, cpu_count=8)
ranked = peak() - start
it = tier.cdist_above_threshold(queries[:64], targets, scorer=1, threshold=0.0, cpu_count=8)
for _ in range(100000):
    next(it)
del it
print(sparse, ranked, peak() - start)
"""


@pytest.mark.child_process
def test_memory_stays_flat_at_many_targets(tier):
    # 10,000 queries against 20,000 targets on 8 workers: the growth of
    # peak RSS (kilobytes) stays within 16 MB, sparse, ranked, or every
    # pair a hit with the consumer behind; units whose rows of scores
    # shared a cap of a million cells grew it by about 70 MB.
    script = child_script(tier, MEMORY_SCRIPT)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=600)
    assert run.returncode == 0, run.stderr[-2000:]
    sparse, ranked, dense = map(int, run.stdout.split())
    assert sparse <= 16 * 1024 and ranked <= 16 * 1024 and dense <= 16 * 1024, run.stdout


@pytest.mark.parametrize("scorer", [1, 7, 9])
def test_rejected_duplicates_leave_the_row_open(tier, scorer):
    # Equal pairs that reject_duplicates drops come first in their row:
    # they must not count among the row's best, or the pair after them that
    # is the call's best would go unlisted.
    q = b"abcdefgh"
    for copies in (1, 2, 3):
        targets = [bytes(bytearray(q)) for _ in range(copies)] + [b"abcdefgx", b"xbcdefgh"]
        for queries in ([q], [q, b"zzzz"], [q] * 3):
            for k in (1, 2, 3):
                expected = top_k_model(tier, scorer, queries, targets, k, reject=True)
                got = tier.cdist_top_k(queries, targets, scorer=scorer, k=k,
                                       reject_duplicates=True)
                same_events(got, expected)
                assert all(s < 1.0 for s, _, _ in got)
