"""`cdist_above_threshold` and its iterator: the yielded pairs must be the
`cdist` cells at or above the threshold (in row order with one worker);
background workers must stay bounded by the queue, stop and join when the
iterator goes, is interrupted or is still open at interpreter exit, and
report their failures through `__next__`."""

import _thread
import contextlib
import gc
import math
import random
import signal
import subprocess
import sys
import threading
import time
import weakref

import pytest

from bulk_helpers import (FLOAT_IDS, RecordingBar, cpu_seconds, random_inputs, thread_ids,
                          threads_left, weights)
from bulk_helpers import one_to_many_cells, tied_block_inputs
from bulk_helpers import PROMPT_SECONDS
from bulk_helpers import skip_stub_tier  # noqa: F401  (autouse)
from conftest import child_script, require_hooks


def model(tier, queries, targets, scorer, threshold, cells=None, **keywords):
    """One worker's sequence from the `cdist` cells (or the cells given),
    each pair in the orientation its row computes it."""
    same = targets is queries
    if cells is None:
        cells = tier.cdist(queries, list(targets), scorer=scorer, **keywords).tolist()
    out = []
    for i, q in enumerate(queries):
        for j in range(i + 1 if same else 0, len(targets)):
            s = cells[i][j]
            if s >= threshold:
                out.append((s, q, targets[j]))
                if same:
                    out.append((s, targets[j], q))
    return out


def key(hit):
    return (hit[0], id(hit[1]), id(hit[2]))


def tables(rng, scorer):
    if scorer == 5:
        return (random_inputs(rng, [6] * 6, alphabet=b"ab"),
                random_inputs(rng, [6] * 8, alphabet=b"ab"))
    lengths = [0, 1, 2, 3, 5, 8, 20, 64, 65, 100]
    return (random_inputs(rng, lengths, alphabet=b"abc"),
            random_inputs(rng, lengths + [4, 30], alphabet=b"abc"))


@pytest.mark.parametrize("scorer", FLOAT_IDS)
def test_hits_are_the_cells_at_or_above_the_threshold(tier, scorer):
    rng = random.Random(scorer)
    queries, targets = tables(rng, scorer)
    for t in (targets, queries):
        for threshold in (0.0, 0.5, 1.0):
            expected = model(tier, queries, t, scorer, threshold)
            got = list(tier.cdist_above_threshold(queries, t, scorer=scorer, threshold=threshold))
            assert got == expected and all(
                a[1] is b[1] and a[2] is b[2] for a, b in zip(got, expected))
            many = list(tier.cdist_above_threshold(queries, t, scorer=scorer,
                                                   threshold=threshold, cpu_count=4))
            assert sorted(map(key, many)) == sorted(map(key, expected))
            if t is queries:
                assert all(a is not b for _, a, b in got)


@pytest.mark.parametrize("scorer", FLOAT_IDS)
def test_long_rows_at_thresholds_on_their_values(tier, scorer):
    # Queries above 64 bytes (multi-word kernels, the threshold as their
    # cutoff) mixed with short ones; thresholds at cell values and one ulp
    # either side of them.
    rng = random.Random(300 + scorer)
    if scorer == 5:
        queries = random_inputs(rng, [150] * 4)
        targets = random_inputs(rng, [150] * 5)
    else:
        lengths = [63, 64, 65, 3] + [rng.randint(100, 256) for _ in range(4)]
        queries = random_inputs(rng, lengths)
        targets = random_inputs(rng, lengths + [0, 128, 129, 256])
    cells = sorted({v for row in tier.cdist(queries, targets, scorer=scorer).tolist()
                    for v in row})
    picks = [cells[len(cells) // 3], cells[len(cells) // 2], cells[-2]]
    thresholds = {t for v in picks for t in (math.nextafter(v, 0.0), v, math.nextafter(v, 1.0))}
    for t in (targets, queries):
        for threshold in sorted(thresholds):
            expected = model(tier, queries, t, scorer, threshold)
            got = list(tier.cdist_above_threshold(queries, t, scorer=scorer, threshold=threshold))
            assert repr(got) == repr(expected), (scorer, threshold)


def many_hits(rng, n_queries, n_targets):
    # At least two bytes: every input is its own object.
    return (random_inputs(rng, [rng.randrange(2, 9) for _ in range(n_queries)]),
            random_inputs(rng, [rng.randrange(2, 9) for _ in range(n_targets)]))


def check_worker_order(got, expected, queries, targets):
    """Several workers: the same hits, and each row's own hits (not the
    mirrored ones) in target order."""
    assert sorted(map(key, got)) == sorted(map(key, expected))
    qi = {id(x): i for i, x in enumerate(queries)}
    ti = {id(x): j for j, x in enumerate(targets)}
    rows = {}
    for _, a, b in got:
        i, j = qi[id(a)], ti[id(b)]
        if targets is not queries or i < j:
            rows.setdefault(i, []).append(j)
    assert all(r == sorted(r) for r in rows.values())


@pytest.mark.parametrize("shape", [(3, 3000), (40, 300), (1500, 1)])
def test_hits_in_batches_keep_the_order(tier, shape):
    # Rows of more events than the queue holds, of about one batch, and rows
    # of one hit each; one collection doubles every row's events.
    rng = random.Random(shape[0])
    queries, targets = many_hits(rng, *shape)
    for t in (targets, queries[:300]):
        q = queries if t is targets else t
        expected = model(tier, q, t, 1, 0.0)
        got = list(tier.cdist_above_threshold(q, t, scorer=1, threshold=0.0))
        assert got == expected and all(
            a[1] is b[1] and a[2] is b[2] for a, b in zip(got, expected))
        for cpu_count in (2, 5):
            got = list(tier.cdist_above_threshold(q, t, scorer=1, threshold=0.0,
                                                  cpu_count=cpu_count))
            check_worker_order(got, expected, q, t)


def test_slow_consumer_and_early_close(tier):
    # A consumer that pauses at and around the batch and queue sizes gets
    # every hit in order; one that stops there frees the workers at once.
    before = thread_ids()
    queries, targets = many_hits(random.Random(9), 12, 700)
    expected = model(tier, queries, queries + targets, 1, 0.0)
    stops = [1, 255, 256, 257, 511, 512, 513, 1023, 1024, 1025, 3000]
    it = tier.cdist_above_threshold(queries, queries + targets, scorer=1, threshold=0.0,
                                    cpu_count=3)
    got = []
    for hit in it:
        got.append(hit)
        if len(got) in stops:
            time.sleep(0.05)
    assert sorted(map(key, got)) == sorted(map(key, expected))
    for stop in stops:
        for cpu_count in (1, 3):
            bar = RecordingBar()
            it = tier.cdist_above_threshold(queries, queries + targets, scorer=1, threshold=0.0,
                                            cpu_count=cpu_count, tqdm=bar)
            got = [next(it) for _ in range(stop)]
            if cpu_count == 1:
                assert got == expected[:stop]
            time.sleep(0.01)
            start = time.monotonic()
            del it
            assert time.monotonic() - start < PROMPT_SECONDS
            assert bar.calls.count(("close",)) == 1
    assert threads_left(before) == []


@pytest.mark.parametrize("row_hits", [255, 256, 257, 512, 1024, 1025])
def test_worker_error_at_batch_edges(tier, row_hits):
    # A fault at the start of row r: with one worker exactly the hits of the
    # rows before it arrive, then the error, then the end.
    require_hooks(tier)
    before = thread_ids()
    queries, targets = many_hits(random.Random(row_hits), 6, row_hits)
    expected = model(tier, queries, targets, 1, 0.0)
    try:
        for row in (1, 2, 4):
            tier._test_bulk_fault("row", row)
            it = tier.cdist_above_threshold(queries, targets, scorer=1, threshold=0.0)
            got = []
            with pytest.raises(MemoryError):
                for hit in it:
                    got.append(hit)
            with pytest.raises(StopIteration):
                next(it)
            assert got == expected[:(row - 1) * len(targets)]
            del it
    finally:
        tier._test_bulk_fault("off", 0)
    assert threads_left(before) == []


@pytest.mark.parametrize("keywords", [
    {"prefix_weight": 0.3},
    {"prefix_weight": -0.25, "prefix_threshold": 0.99},
    {"prefix_weight": 0.25, "prefix_threshold": 0.0},
    {"prefix_cap": 0},
    {"prefix_weight": math.nan},
])
def test_jaro_winkler_keywords(tier, keywords):
    queries, targets = tables(random.Random(3), 7)
    for threshold in (0.6, 0.9, 1.0):
        got = list(tier.cdist_above_threshold(queries, targets, scorer=7, threshold=threshold,
                                              **keywords))
        assert repr(got) == repr(model(tier, queries, targets, 7, threshold, **keywords))


def test_listed_values(tier):
    # The threshold equals the value, one ulp above the ratio 2/3.
    assert list(tier.cdist_above_threshold([b"ab"], [b"abc"], scorer=1, threshold=1 - 1 / 3)) == [
        (0.6666666666666667, b"ab", b"abc")]
    assert list(tier.cdist_above_threshold([b"abcd"], [b"abcdxxxx"], scorer=7, threshold=0.7,
                                           prefix_weight=-0.25, prefix_threshold=0.99)) == [
        (0.8333333333333334, b"abcd", b"abcdxxxx")]
    assert list(tier.cdist_above_threshold([b"A"], [b"ABCDEF"], scorer=6,
                                           threshold=0.7222222222222223)) == [
        (0.7222222222222223, b"A", b"ABCDEF")]


KIND = ("cdist_above_threshold currently requires byte-compatible inputs (bytes / 1-byte "
        "unicode). Wider unicode is not yet supported.")


@pytest.mark.parametrize("queries, targets, kw, error, message", [
    ([b"a"], [b"a"], {"threshold": -0.1}, ValueError, "threshold must be a float in [0, 1]."),
    ([b"a"], [b"a"], {"threshold": 1.5}, ValueError, "threshold must be a float in [0, 1]."),
    ([b"a"], [b"a"], {"threshold": math.nan}, ValueError, "threshold must be a float in [0, 1]."),
    ([b"a"], [b"a"], {"scorer": 0, "threshold": 5.0}, ValueError,
     "cdist_above_threshold requires a normalized (similarity) scorer that returns a float in "
     "[0, 1]."),
    ([b"a"], [b"a"], {"scorer": lambda q, t: 1.0}, ValueError,
     "cdist_above_threshold scorer must be a normalized Scorer enum value or a known quorvan "
     "scoring function (e.g. quorvan.jaro_similarities)."),
    ([b"a" * 257], [b"a"], {}, NotImplementedError,
     "cdist_above_threshold: query 0 length 257 > SIMD cap 256"),
    ([b"a"], [b"", b"a" * 257], {}, NotImplementedError,
     "cdist_above_threshold: target 1 length 257 > SIMD cap 256"),
    ([b"a"], ["\u20ac"], {}, NotImplementedError, KIND),
    (None, [b"a"], {}, NotImplementedError, KIND),
    ([b"a", b"ab"], [b"a"], {"scorer": 5}, ValueError,
     "Hamming requires equal-length inputs (query 0 length 1, query 1 length 2)"),
    ([b"a"], [b"b"], {"scorer": 12}, RuntimeError, "cdist: unexpected double-valued scorer (12)"),
])
def test_failure_table(tier, queries, targets, kw, error, message):
    before = thread_ids()
    bar = RecordingBar()
    kw = {"scorer": 1, "threshold": 0.5, **kw}
    with pytest.raises(error) as exc:
        tier.cdist_above_threshold(queries, targets, tqdm=bar, cpu_count=4, **kw)
    assert str(exc.value) == message
    assert bar.calls == [] and threads_left(before) == []


def test_delegating_generator_gets_none_at_the_end(tier):
    queries = [b"ab", b"abc", b"b"]

    def delegate():
        result = yield from tier.cdist_above_threshold(queries, queries, scorer=1,
                                                       threshold=0.0, cpu_count=2)
        yield ("returned", result)

    got = list(delegate())
    assert got[-1] == ("returned", None) and len(got) == 7


def test_iterator_protocol_and_bar(tier):
    it = tier.cdist_above_threshold([], [b"a"], scorer=1, threshold=0.0)
    assert iter(it) is it
    # The end carries no value, on the first call and every later one.
    for _ in range(2):
        with pytest.raises(StopIteration) as stop:
            next(it)
        assert stop.value.args == () and stop.value.value is None
    with pytest.raises(TypeError):
        type(it)()
    rng = random.Random(8)
    queries = random_inputs(rng, [0, 3, 10, 1, 40])
    for cpu_count in (1, 3):
        bar = RecordingBar()
        it = tier.cdist_above_threshold(queries, queries, scorer=9, threshold=0.2, tqdm=bar,
                                        cpu_count=cpu_count)
        list(it)
        expected = weights(queries, queries, True)
        assert bar.calls[0] == ("factory", (), {"total": sum(expected)})
        assert sorted(bar.updates) == sorted(w for w in expected if w)
        # Closed once at the end, after the last update; not again later.
        assert bar.calls[-1] == ("close",) and bar.calls.count(("close",)) == 1
        with pytest.raises(StopIteration):
            next(it)
        del it
        assert bar.calls.count(("close",)) == 1
    bar = RecordingBar()
    it = tier.cdist_above_threshold([], [], scorer=1, threshold=0.0, tqdm=bar)
    assert list(it) == []
    assert bar.calls == [("factory", (), {"total": 0}), ("close",)]
    del it
    assert bar.calls == [("factory", (), {"total": 0}), ("close",)]


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_bar_closes_when_the_iterator_ends(tier, cpu_count):
    # close comes with the __next__ that raises StopIteration, never before
    # and never again from the destructor; the iterator lets the bar go
    # there, so a bar closed at interpreter shutdown needs no iterator.
    queries = random_inputs(random.Random(12), [3, 5, 8, 2])
    expected = model(tier, queries, queries, 1, 0.3)
    bar = RecordingBar()
    it = tier.cdist_above_threshold(queries, queries, scorer=1, threshold=0.3, tqdm=bar,
                                    cpu_count=cpu_count)
    got = [next(it) for _ in range(len(expected))]
    assert ("close",) not in bar.calls
    with pytest.raises(StopIteration):
        next(it)
    assert sorted(map(key, got)) == sorted(map(key, expected))
    assert bar.calls.count(("close",)) == 1 and bar.calls[-1] == ("close",)
    ref = weakref.ref(bar)
    del bar
    gc.collect()
    assert ref() is None
    with pytest.raises(StopIteration):
        next(it)
    del it


def test_bar_close_error_at_the_end(tier):
    # An error of close at the end comes from that __next__, once; the
    # iterator is exhausted after it.
    class Bar(RecordingBar):
        def close(self):
            super().close()
            raise OSError("close failed")

    bar = Bar()
    it = tier.cdist_above_threshold([b"ab"], [b"ab", b"x"], scorer=1, threshold=0.0, tqdm=bar)
    assert len([next(it), next(it)]) == 2
    with pytest.raises(OSError, match="close failed"):
        next(it)
    with pytest.raises(StopIteration):
        next(it)
    del it
    assert bar.calls.count(("close",)) == 1


def test_bar_closes_at_a_worker_error(tier):
    # The __next__ that raises a worker's error ends the iteration: the bar
    # is closed there, once.
    require_hooks(tier)
    queries = random_inputs(random.Random(13), [6] * 6)
    try:
        for cpu_count in (1, 3):
            tier._test_bulk_fault("row", 3)
            bar = RecordingBar()
            it = tier.cdist_above_threshold(queries, queries, scorer=1, threshold=0.0,
                                            tqdm=bar, cpu_count=cpu_count)
            with pytest.raises(MemoryError):
                for _ in it:
                    assert ("close",) not in bar.calls
            assert bar.calls[-1] == ("close",)
            with pytest.raises(StopIteration):
                next(it)
            del it
            assert bar.calls.count(("close",)) == 1
    finally:
        tier._test_bulk_fault("off", 0)


SHUTDOWN_SCRIPT = """
import random
from tqdm import tqdm
def make(n):
    rnd = random.Random(1)
    return ["".join(rnd.choice("abcdefgh") for _ in range(8)) for _ in range(n)]
names = make(1000)
it = tier.cdist_above_threshold(names, names[::-1], scorer=7, threshold=0.9, tqdm=tqdm)
hits = [h for h in it]
print(len(hits))
"""


@pytest.mark.child_process
def test_iterator_kept_to_shutdown_exits_cleanly(tier):
    # A script that iterates to the end and keeps the iterator in a variable
    # used to leave close() to the interpreter's shutdown, where tqdm's
    # time formatting can crash CPython 3.13.
    pytest.importorskip("tqdm")
    script = child_script(tier, SHUTDOWN_SCRIPT)
    for _ in range(3):
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             timeout=120)
        assert run.returncode == 0, (run.returncode, run.stderr[-2000:])
        assert int(run.stdout.split()[-1]) > 0


def test_update_error_surfaces_once(tier):
    queries = [b"ab", b"abc", b"b"]
    bar = RecordingBar(fail_update_at=1)
    it = tier.cdist_above_threshold(queries, [b"ab", b"x"], scorer=1, threshold=0.0, tqdm=bar)
    got = []
    errors = 0
    while True:
        try:
            got.append(next(it))
        except ZeroDivisionError:
            errors += 1
        except StopIteration:
            break
    assert errors == 1
    assert got == model(tier, queries, [b"ab", b"x"], 1, 0.0)


def test_backpressure_and_prompt_destruction(tier):
    before = thread_ids()
    rng = random.Random(5)
    queries = random_inputs(rng, [rng.randrange(1, 9) for _ in range(1000)])
    targets = random_inputs(rng, [rng.randrange(1, 9) for _ in range(10000)])

    class Bar(RecordingBar):
        pass

    bar = Bar()
    it = tier.cdist_above_threshold(queries, targets, scorer=1, threshold=0.0, tqdm=bar,
                                    cpu_count=4)
    first = next(it)
    assert first[1] is queries[0] or first[1] in queries
    time.sleep(0.2)
    # The workers wait for room: no more CPU time goes by in them.
    workers = thread_ids() - before
    assert workers
    cpu = cpu_seconds(workers)
    time.sleep(0.3)
    assert cpu_seconds(workers) - cpu < 0.1
    ref = weakref.ref(bar)
    del bar
    start = time.monotonic()
    del it
    assert time.monotonic() - start < PROMPT_SECONDS
    assert threads_left(before) == []
    assert ref() is None


def test_pending_exception_survives_close(tier, capfd):
    for close_raises in (False, True):
        class Bar(RecordingBar):
            def close(self):
                super().close()
                if close_raises:
                    raise OSError("close failed")

        bar = Bar()

        def consume():
            for _ in tier.cdist_above_threshold([b"a", b"b"], [b"a"], scorer=1,
                                                 threshold=0.0, tqdm=bar, cpu_count=2):
                raise LookupError("from the loop")

        with pytest.raises(LookupError, match="from the loop"):
            consume()
        gc.collect()
        assert bar.calls.count(("close",)) == 1
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_cycle_through_the_bar_is_collected(tier):
    before = thread_ids()
    closed = []

    class Bar:
        # Records outside the instance: collecting the cycle may clear the
        # instance's own attributes before the iterator closes the bar.
        def __init__(self, total):
            pass

        def update(self, n):
            pass

        def close(self):
            closed.append(1)

    holder = []

    def factory(total):
        holder.append(Bar(total))
        return holder[-1]

    it = tier.cdist_above_threshold([b"ab"] * 50, [b"ab"] * 3000, scorer=1, threshold=0.0,
                                    tqdm=factory, cpu_count=3)
    bar = holder.pop()
    bar.iterator = it
    next(it)
    ref = weakref.ref(bar)
    del it, bar
    gc.collect()
    assert ref() is None and closed == [1]
    assert threads_left(before) == []


def slow_iterator(tier, cpu_count=2, **keywords):
    """Workers busy for many seconds on rows that yield nothing."""
    rng = random.Random(2)
    queries = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(300)]
    targets = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(2000)]
    return tier.cdist_above_threshold(queries, targets, scorer=11, threshold=1.0,
                                      cpu_count=cpu_count, **keywords)


@pytest.mark.usefixtures("default_sigint")
def test_interrupt_in_blocked_next(tier):
    before = thread_ids()
    it = slow_iterator(tier)
    timer = threading.Timer(0.2, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            next(it)
    finally:
        timer.cancel()
        timer.join()  # its thread is gone before the thread check
    assert time.monotonic() - start < PROMPT_SECONDS
    start = time.monotonic()
    del it
    assert time.monotonic() - start < PROMPT_SECONDS
    assert threads_left(before) == []

@contextlib.contextmanager
def ctrl_c_raises():
    """SIGINT raises KeyboardInterrupt for the block, also in a process that
    started with it ignored (interrupt_main does nothing then)."""
    old = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, old)


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_interrupt_ends_the_iteration(tier, cpu_count):
    # A Ctrl-C while next() waits for busy workers: they are stopped and
    # joined and the bar closed once before the KeyboardInterrupt arrives;
    # the iteration is over at once, and nothing is left for the destructor.
    before = thread_ids()
    bar = RecordingBar()
    it = slow_iterator(tier, cpu_count=cpu_count, tqdm=bar)
    closes_seen = []
    timer = threading.Timer(0.2, _thread.interrupt_main)
    with ctrl_c_raises():
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                try:
                    for _ in it:
                        pass
                except KeyboardInterrupt:
                    closes_seen.append(bar.calls.count(("close",)))
                    raise
        finally:
            timer.cancel()
            timer.join()
    assert closes_seen == [1]
    # The workers are gone (within a second; the bound is for loaded machines).
    assert threads_left(before) == []
    start = time.monotonic()
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    assert time.monotonic() - start < PROMPT_SECONDS
    del it
    assert bar.calls.count(("close",)) == 1


class RaisingBar(RecordingBar):
    """Raises the given exception from its `at`-th update."""

    def __init__(self, error, at):
        super().__init__()
        self.error, self.at = error, at

    def update(self, n):
        super().update(n)
        if len(self.updates) == self.at:
            raise self.error("from update")


@pytest.mark.parametrize("error, ends", [(ZeroDivisionError, False), (KeyboardInterrupt, True)])
def test_update_error_or_interrupt_mid_stream(tier, error, ends):
    # An error of update leaves the iterator going on with the next event; a
    # KeyboardInterrupt raised there (a Ctrl-C while update ran) ends the
    # iteration like one in next(): every hit handed out before it stays
    # handed out, the workers, busy with rows that fill the queue, are
    # joined, the bar is closed before the caller sees the interrupt.
    before = thread_ids()
    queries, targets = many_hits(random.Random(21), 12, 700)
    expected = model(tier, queries, targets, 1, 0.0)
    for cpu_count in (1, 3):
        bar = RaisingBar(error, at=2)
        it = tier.cdist_above_threshold(queries, targets, scorer=1, threshold=0.0, tqdm=bar,
                                        cpu_count=cpu_count)
        got, closes_seen = [], []
        try:
            for hit in it:
                got.append(hit)
        except error:
            closes_seen.append(bar.calls.count(("close",)))
        if ends:
            assert closes_seen == [1]
            with pytest.raises(StopIteration):
                next(it)
            assert threads_left(before) == []
        else:
            assert closes_seen == [0]
            got += list(it)
        if cpu_count == 1:
            assert got == (expected[:2 * len(targets)] if ends else expected)
        else:
            assert set(map(key, got)) <= set(map(key, expected))
            assert len(got) >= 2 * len(targets)
            if not ends:
                assert len(got) == len(expected)
        del it
        assert bar.calls.count(("close",)) == 1
    assert threads_left(before) == []


def test_collected_cycle_closes_a_whole_bar(tier):
    # The collector finalizes an iterator in a cycle before it clears the
    # objects only the cycle holds, the bar among them: close() still sees
    # the bar's attributes, and the busy workers are joined.
    before = thread_ids()
    seen = []

    class Bar:
        def __init__(self, total=None):
            self.total = total

        def update(self, n):
            pass

        def close(self):
            seen.append(sorted(vars(self)))
            self.total

    it = slow_iterator(tier, tqdm=Bar)
    holder = {"it": it}
    holder["holder"] = holder
    del it, holder
    gc.collect()
    assert seen == [["total"]]
    assert threads_left(before) == []


EXIT_SCRIPT = """
import gc, sys

class Bar:
    def __init__(self, total=None):
        self.updates = 0

    def update(self, n):
        self.updates += 1
        if how == "kept after an update error" and self.updates == 1:
            raise ZeroDivisionError("from update")

    def close(self):
        print("close, finalizing:", sys.is_finalizing(), flush=True)

how = sys.argv[1]
# 8,400 hits: the workers wait for room in the queue until they are stopped.
queries = [bytes([97 + i % 3]) * 4 for i in range(12)]
targets = [bytes([97 + i % 4]) * (1 + i % 7) for i in range(700)]
it = tier.cdist_above_threshold(queries, targets, scorer=1, threshold=0.0, tqdm=Bar,
                                cpu_count=2)
if how == "left by break":
    for hit in it:
        break
elif how == "kept after an update error":
    try:
        for hit in it:
            pass
    except ZeroDivisionError:
        pass
elif how == "in a cycle":
    gc.disable()
    next(it)
    holder = [it]
    holder.append(holder)
    del it, holder
print("end of script", flush=True)
"""


@pytest.mark.parametrize("how", ["left by break", "kept after an update error", "never used",
                                 "in a cycle"])
@pytest.mark.child_process
def test_iterator_open_at_exit_closes_its_bar_before_finalizing(tier, how):
    script = child_script(tier, EXIT_SCRIPT)
    run = subprocess.run([sys.executable, "-c", script, how], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, (run.returncode, run.stderr[-2000:])
    assert run.stdout.splitlines() == ["end of script", "close, finalizing: False"]


TQDM_SCRIPTS = {
    "interrupted": """
import _thread, random, signal, threading
from tqdm import tqdm
signal.signal(signal.SIGINT, signal.default_int_handler)
def make(n, seed):
    rnd = random.Random(seed)
    return [bytes(rnd.choice(b"acgt") for _ in range(256)) for _ in range(n)]
it = tier.cdist_above_threshold(make(300, 1), make(2000, 2), scorer=11, threshold=1.0,
                                tqdm=tqdm, cpu_count=2)
threading.Timer(0.3, _thread.interrupt_main).start()
try:
    for hit in it:
        pass
except KeyboardInterrupt:
    print("interrupted")
""",
    "stopped early": """
import random
from tqdm import tqdm
rng = random.Random(3)
Q = [bytes(rng.choice(b"ab") for _ in range(rng.randint(1, 30))) for _ in range(200)]
T = [bytes(rng.choice(b"ab") for _ in range(rng.randint(1, 30))) for _ in range(2000)]
it = tier.cdist_above_threshold(Q, T, scorer=1, threshold=0.5, tqdm=tqdm)
hits = [next(it) for _ in range(1000)]
print("stopped")
""",
}


@pytest.mark.parametrize("how", sorted(TQDM_SCRIPTS))
@pytest.mark.child_process
def test_tqdm_iterator_kept_to_exit(tier, how):
    # A tqdm bar closed while the interpreter finalizes can crash CPython
    # 3.13 (SIGSEGV); every run must exit cleanly.
    pytest.importorskip("tqdm")
    script = child_script(tier, TQDM_SCRIPTS[how])
    for _ in range(3):
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             timeout=120)
        assert run.returncode == 0, (run.returncode, run.stderr[-2000:])
        assert run.stdout.split() == [how.split()[0]]


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_worker_faults(tier, cpu_count):
    require_hooks(tier)
    before = thread_ids()
    queries = random_inputs(random.Random(4), [6] * 10)
    expected = model(tier, queries, queries, 1, 0.0)
    try:
        tier._test_bulk_fault("row", 4)
        it = tier.cdist_above_threshold(queries, queries, scorer=1, threshold=0.0,
                                        cpu_count=cpu_count)
        got = []
        with pytest.raises(MemoryError):
            for hit in it:
                got.append(hit)
        with pytest.raises(StopIteration):
            next(it)
        assert got and set(map(key, got)) <= set(map(key, expected))
        if cpu_count == 1:
            assert got == expected[:len(got)]
        del it
        tier._test_bulk_fault("thread", 1)
        with pytest.raises(RuntimeError,
                           match="^cdist_above_threshold: could not start a worker thread$"):
            tier.cdist_above_threshold(queries, queries, scorer=1, threshold=0.0,
                                       cpu_count=cpu_count)
        tier._test_bulk_fault("thread", 2)
        got = list(tier.cdist_above_threshold(queries, queries, scorer=1, threshold=0.0,
                                              cpu_count=cpu_count))
        assert sorted(map(key, got)) == sorted(map(key, expected))
    finally:
        tier._test_bulk_fault("off", 0)
    assert threads_left(before) == []


def test_threads_share_one_iterator(tier):
    rng = random.Random(6)
    queries = random_inputs(rng, [rng.randrange(0, 12) for _ in range(60)])
    expected = model(tier, queries, queries, 6, 0.3)
    it = tier.cdist_above_threshold(queries, queries, scorer=6, threshold=0.3, cpu_count=2)
    results = [[] for _ in range(4)]

    def drain(out):
        for hit in it:
            out.append(hit)

    threads = [threading.Thread(target=drain, args=(r,)) for r in results]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    got = [hit for r in results for hit in r]
    assert sorted(map(key, got)) == sorted(map(key, expected))


class SharedBar:
    """A bar factory whose bars note their total, every update and every
    close in lists (appends are whole under the interpreter lock, whichever
    thread calls)."""

    def __init__(self):
        self.totals, self.updates, self.closes = [], [], []

    def __call__(self, total):
        self.totals.append(total)
        return self

    def update(self, n):
        self.updates.append(n)

    def close(self):
        self.closes.append(True)


@pytest.mark.parametrize("n_threads", [2, 3, 8])
@pytest.mark.parametrize("hits", ["none", "one per row"])
def test_threads_draining_one_iterator_give_the_bar_every_row(tier, n_threads, hits):
    # A thread that took the last batches off the queue and waits for the
    # interpreter lock holds them until they are handed out or given to the
    # bar: no other thread ends the iteration meanwhile.
    words = [b"w%04d" % i for i in range(1200)]
    targets = words[:] if hits != "none" else [b"x%04d" % i for i in range(900)]
    expected = sorted(tier.cdist_above_threshold(words, targets, scorer=1, threshold=0.9))
    for _ in range(10):
        bar = SharedBar()
        it = tier.cdist_above_threshold(words, targets, scorer=1, threshold=0.9, cpu_count=4,
                                        tqdm=bar)
        results = [[] for _ in range(n_threads)]
        threads = [threading.Thread(target=lambda out=r: out.extend(it)) for r in results]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert sorted(hit for r in results for hit in r) == expected
        assert (sum(bar.updates), len(bar.closes)) == (bar.totals[0], 1)


class LoggingBar(RecordingBar):
    """A bar whose updates go into a log that the test also appends its
    hits to."""

    def __init__(self, log):
        super().__init__()
        self.log = log

    def update(self, n):
        super().update(n)
        self.log.append(("update", n))


@pytest.mark.parametrize("scorer,keywords", [
    (1, {}), (3, {}), (6, {}), (7, {}), (7, {"prefix_weight": 0.25, "prefix_threshold": 0.0}),
    (9, {}), (11, {})])
def test_query_blocks_equal_the_one_to_many_functions(tier, scorer, keywords):
    # Short queries of every lane edge in blocks, thresholds at cell values
    # and one ulp either side: one worker's hits are the one-to-many values
    # in row order, target order, each mirror right after its hit, every
    # row's progress after its hits.
    rng = random.Random(800 + scorer)
    queries, targets = tied_block_inputs(rng)
    for t in (targets, queries):
        same = t is queries
        cells = one_to_many_cells(tier, scorer, queries, t, **keywords)
        values = sorted({v for row in cells for v in row})
        picks = [values[len(values) // 3], values[len(values) // 2], values[-2], 1.0]
        thresholds = {min(1.0, x) for v in picks
                      for x in (math.nextafter(v, 0.0), v, math.nextafter(v, 1.0))}
        for threshold in sorted(thresholds):
            expected = model(tier, queries, t, scorer, threshold, cells=cells)
            got = list(tier.cdist_above_threshold(queries, t, scorer=scorer,
                                                  threshold=threshold, **keywords))
            assert repr(got) == repr(expected), (scorer, threshold, same)
            assert all(a[1] is b[1] and a[2] is b[2] for a, b in zip(got, expected))
            many = list(tier.cdist_above_threshold(queries, t, scorer=scorer,
                                                   threshold=threshold, cpu_count=3,
                                                   **keywords))
            assert sorted(map(key, many)) == sorted(map(key, expected))
        threshold = picks[1]
        log = []
        bar = LoggingBar(log)
        for hit in tier.cdist_above_threshold(queries, t, scorer=scorer, threshold=threshold,
                                              tqdm=bar, **keywords):
            log.append(hit)
        expected_log = []
        row_weights = weights(queries, t, same)
        for i, q in enumerate(queries):
            for j in range(i + 1 if same else 0, len(t)):
                if cells[i][j] >= threshold:
                    expected_log.append((cells[i][j], q, t[j]))
                    if same:
                        expected_log.append((cells[i][j], t[j], q))
            if row_weights[i]:
                expected_log.append(("update", row_weights[i]))
        assert repr(log) == repr(expected_log), (scorer, same)


@pytest.mark.parametrize("row", [1, 2, 63, 64, 65, 120])
def test_block_rows_fault_at_every_position(tier, row):
    # A fault at the start of row r of a unit of block rows: with one worker
    # exactly the hits of the rows before it arrive, then the error.
    require_hooks(tier)
    queries, targets = tied_block_inputs(random.Random(9))
    cells = one_to_many_cells(tier, 9, queries, targets)
    expected = model(tier, queries[:row - 1], targets, 9, 0.5, cells=cells[:row - 1])
    try:
        tier._test_bulk_fault("row", row)
        it = tier.cdist_above_threshold(queries, targets, scorer=9, threshold=0.5)
        got = []
        with pytest.raises(MemoryError):
            for hit in it:
                got.append(hit)
        assert repr(got) == repr(expected)
    finally:
        tier._test_bulk_fault("off", 0)
