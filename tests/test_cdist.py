"""`cdist`: every query against every target on worker threads.  Each row
must equal the scorer's own one-to-many function; the progress bar sees the
calls the protocol fixes; faults, a raising bar and interrupts end the call
with an exception after the workers are joined."""

import _thread
import io
import random
import signal
import threading
import time

import numpy as np
import pytest

import reference as ref
from bulk_helpers import (INTEGER_IDS, ONE_TO_MANY, PREFIX_KEYWORDS, RecordingBar, as_bytes,
                          random_inputs, thread_ids, threads_left, weights)
from bulk_helpers import PROMPT_SECONDS
from bulk_helpers import skip_stub_tier  # noqa: F401  (autouse)
from conftest import require_hooks
from quorvan import Scorer

# Plain dynamic programs per id, for small differential tables.
REFERENCE = {
    0: ref.levenshtein,
    1: lambda a, b: ref.normalized_by_longer(ref.levenshtein(a, b), len(a), len(b)),
    2: ref.osa,
    3: lambda a, b: ref.normalized_by_longer(ref.osa(a, b), len(a), len(b)),
    4: ref.hamming,
    5: lambda a, b: 1.0 if not a else 1.0 - ref.hamming(a, b) / len(a),
    6: ref.jaro,
    7: lambda a, b: ref.jaro_winkler(a, b, fused=True),
    8: ref.indel,
    9: lambda a, b: ref.normalized_indel(ref.indel(a, b), len(a), len(b)),
    10: ref.true_damerau,
    11: lambda a, b: ref.normalized_by_longer(ref.true_damerau(a, b), len(a), len(b)),
}

LENGTHS = [0, 1, 5, 63, 64, 65, 100, 256]


def check_cdist_road(tier, queries, targets, scorer, **keywords):
    """The `cdist` road of the agreement helper: row i of the matrix equals
    the one-to-many function of the scorer for query i, at every worker
    count; returns the matrix."""
    fn = getattr(tier, ONE_TO_MANY[scorer])
    fn_keywords = {k: v for k, v in keywords.items() if k in PREFIX_KEYWORDS}
    if fn_keywords:
        assert scorer == 7
    got = tier.cdist(queries, targets, scorer=scorer, **keywords)
    assert got.dtype == (np.int64 if scorer in INTEGER_IDS else np.float64)
    assert got.shape == (len(queries), len(targets)) and got.flags.c_contiguous
    for i, q in enumerate(queries):
        expected = fn(q, targets, **fn_keywords)
        assert got[i].tolist() == expected.tolist(), (scorer, i)
    for cpu_count in (0, 1, 4):
        again = tier.cdist(queries, targets, scorer=scorer, cpu_count=cpu_count, **keywords)
        assert again.tolist() == got.tolist()
    return got


@pytest.mark.parametrize("scorer", sorted(ONE_TO_MANY))
def test_rows_equal_the_one_to_many_functions(tier, scorer):
    rng = random.Random(scorer)
    if scorer in (4, 5):
        # Hamming needs equal lengths throughout: one table per length.
        for n in (0, 1, 64, 65, 256):
            inputs = random_inputs(rng, [n] * 6)
            check_cdist_road(tier, inputs[:5], inputs, scorer)
        return
    queries = random_inputs(rng, LENGTHS)
    targets = random_inputs(rng, LENGTHS + [3, 7, 200])
    check_cdist_road(tier, queries, targets, scorer)
    check_cdist_road(tier, queries, queries, scorer)
    if scorer == 7:
        check_cdist_road(tier, queries, targets, 7, prefix_weight=0.3)
        check_cdist_road(tier, queries, targets, 7, prefix_cap=0)
        check_cdist_road(tier, queries, targets, 7, prefix_weight=0.25, prefix_threshold=0.0)


def test_more_than_one_kernel_call_per_row(tier):
    # Rows hand at most 1,024 targets to one kernel call.
    rng = random.Random(5)
    targets = random_inputs(rng, [rng.randrange(0, 70) for _ in range(1100)])
    queries = [b"", b"abca", bytes(rng.choice(b"abcd") for _ in range(90))]
    for scorer in (0, 1, 2, 3, 6, 7, 8, 9):
        check_cdist_road(tier, queries, targets, scorer)


def long_tables(rng):
    """Queries at the one-word edge and of 100 to 256 bytes mixed with short
    ones in one call, and targets at the word edges of the long kernels."""
    queries = random_inputs(rng, [63, 64, 65, 0, 5] + [rng.randint(100, 256) for _ in range(5)])
    targets = random_inputs(rng, [0, 1, 63, 64, 65, 128, 129, 192, 193, 256]
                            + [rng.randint(100, 256) for _ in range(8)])
    return queries, targets


@pytest.mark.parametrize("scorer", [0, 1, 2, 3, 6, 7, 8, 9])
def test_long_rows_equal_the_one_to_many_functions(tier, scorer):
    queries, targets = long_tables(random.Random(200 + scorer))
    check_cdist_road(tier, queries, targets, scorer)
    check_cdist_road(tier, queries, queries, scorer)


@pytest.mark.parametrize("scorer", sorted(ONE_TO_MANY))
def test_small_table_equals_reference(tier, scorer):
    rng = random.Random(100 + scorer)
    if scorer in (4, 5):
        inputs = [bytes(rng.choice(b"ab") for _ in range(4)) for _ in range(5)]
    else:
        inputs = [b"", b"a", b"ab", b"ba", b"abc", "acb", b"MARTHA", b"MARHTA", b"kitten"]
    got = tier.cdist(inputs, inputs, scorer=scorer)
    for i, a in enumerate(inputs):
        for j, b in enumerate(inputs):
            expected = 0 if i == j else REFERENCE[scorer](as_bytes(a), as_bytes(b))
            if i == j and scorer not in INTEGER_IDS:
                expected = 1.0
            assert got[i, j] == expected, (scorer, a, b)


@pytest.fixture
def small():
    return [b"abc", "abd", b""]


def test_symmetric_matrix_and_scorer_objects(tier, small):
    a = small
    got = tier.cdist(a, a, scorer=1)
    assert got.dtype == np.float64
    assert (got == got.T).all() and got.diagonal().tolist() == [1.0] * 3
    assert got.tolist() == tier.cdist(a, list(a), scorer=1).tolist()
    for scorer in (True, Scorer(1), tier.levenshtein_normalized_scores):
        assert tier.cdist(a, a, scorer=scorer).tolist() == got.tolist()
    assert tier.cdist(a, a, scorer=False).tolist() == tier.cdist(a, a, scorer=0).tolist()
    assert tier.cdist(a, a, scorer=tier.levenshtein_scores).dtype == np.int64
    assert tier.cdist(a, tuple(a), scorer=0).tolist() == [[0, 1, 3], [1, 0, 3], [3, 3, 0]]
    # A huge cpu_count is bounded by the machine.
    assert tier.cdist(a, a, scorer=1, cpu_count=2**64 - 1).tolist() == got.tolist()
    # A one-shot iterator is read once.
    assert tier.cdist(iter(a), (x for x in a), scorer=0).tolist() == [[0, 1, 3], [1, 0, 3], [3, 3, 0]]


CDIST_SCORER_MESSAGE = (
    "cdist scorer must be a Scorer enum value or a known quorvan scoring function "
    "(e.g. quorvan.levenshtein_scores)."
)


def test_scorer_resolution_errors(tier, small):
    for bad in (np.int64(0), lambda q, t: 0, 1.0, None, "0"):
        with pytest.raises(ValueError) as exc:
            tier.cdist(small, small, scorer=bad)
        assert str(exc.value) == CDIST_SCORER_MESSAGE
    for big in (2**40, -(2**31) - 1, 2**31):
        with pytest.raises(RuntimeError, match="^std::bad_cast$"):
            tier.cdist(small, small, scorer=big)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tier.cdist(small, small, scorer=0, cpu_count=-1)
    # The scorer is resolved before the inputs are looked at.
    with pytest.raises(ValueError):
        tier.cdist(5, 5, scorer=None)


def test_registered_scorer_outside_the_table(tier):
    def custom(q, t):
        return 0

    tier._register_scorer(custom, 99)
    with pytest.raises(RuntimeError, match=r"^cdist: unexpected double-valued scorer \(99\)$"):
        tier.cdist([b"a"], [b"b"], scorer=custom)
    # Without cells to compute the call goes on: a zero float matrix.
    assert tier.cdist([b"a"], [], scorer=custom).shape == (1, 0)
    # A symmetric call of one query has no cell either.
    one = [b"q"]
    assert tier.cdist(one, one, scorer=12).tolist() == [[0.0]]


def test_unknown_id_refused_before_anything_runs(tier):
    calls = []
    with pytest.raises(RuntimeError, match=r"^cdist: unexpected double-valued scorer \(12\)$"):
        tier.cdist([b"a"], [b"b"], scorer=12, tqdm=lambda **kw: calls.append(kw))
    assert calls == []
    for scorer in (12, -5):
        got = tier.cdist([b"a", b"b"], [], scorer=scorer)
        assert got.dtype == np.float64 and got.shape == (2, 0)
    assert tier.cdist([], [b"x"], scorer=12).shape == (0, 1)


QUERY_KIND = (
    "cdist currently requires all queries to be byte-compatible (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported."
)
TARGET_KIND = QUERY_KIND.replace("queries", "targets")


class RaisingIterable:
    def __iter__(self):
        raise KeyError("from the iterator")


@pytest.mark.parametrize(
    "queries, targets, scorer, error, message",
    [
        ([b"a", b"x" * 257], [b"a"], 0, NotImplementedError,
         "cdist: query 1 has length 257, above the SIMD cap of 256"),
        ([b"a"], [b"a", b"b", "y" * 257], 1, NotImplementedError,
         "cdist: target 2 has length 257, above the SIMD cap of 256"),
        (["\u20ac"], [b"a"], 0, NotImplementedError, QUERY_KIND),
        ([b"a"], [b"a", "\u20ac"], 0, NotImplementedError, TARGET_KIND),
        ([b"a"], [bytearray(b"a")], 0, NotImplementedError, TARGET_KIND),
        (5, [b"a"], 0, NotImplementedError, QUERY_KIND),
        ([b"a"], None, 0, NotImplementedError, TARGET_KIND),
        # The kind comes before the cap, the cap before Hamming lengths.
        ([b"x" * 300, "\u20ac"], [b"a"], 4, NotImplementedError, QUERY_KIND),
        ([b"ab", b"x" * 300], [b"a"], 4, NotImplementedError,
         "cdist: query 1 has length 300, above the SIMD cap of 256"),
        ([b"ab", b"abc"], [b"ab"], 4, ValueError,
         "Hamming requires equal-length inputs (query 0 has length 2, query 1 has length 3)"),
        ([b"ab", b"ab"], [b"ab", b"a"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 has length 2, target 1 has length 1)"),
        ([], [b"a", b"ab"], 5, ValueError,
         "Hamming requires equal-length inputs (query 0 has length 1, target 1 has length 2)"),
        ([b"a" * 257], [b"a"], 12, NotImplementedError,
         "cdist: query 0 has length 257, above the SIMD cap of 256"),
    ],
)
def test_failure_table(tier, queries, targets, scorer, error, message):
    with pytest.raises(error) as exc:
        tier.cdist(queries, targets, scorer=scorer)
    assert str(exc.value) == message


def test_iterator_errors_propagate_and_cap_is_inclusive(tier):
    with pytest.raises(KeyError, match="from the iterator"):
        tier.cdist(RaisingIterable(), [b"a"], scorer=0)
    with pytest.raises(KeyError, match="from the iterator"):
        tier.cdist([b"a"], RaisingIterable(), scorer=0)
    long = b"ab" * 128
    assert tier.cdist([long], [long, b""], scorer=0).tolist() == [[0, 256]]


def test_symmetric_hamming_checks_queries_only(tier):
    same = [b"ab", b"ba", b"aa"]
    assert tier.cdist(same, same, scorer=4).tolist() == [[0, 2, 1], [2, 0, 1], [1, 1, 0]]


@pytest.mark.parametrize("cpu_count", [1, 4])
def test_bar_protocol(tier, cpu_count):
    rng = random.Random(cpu_count)
    queries = random_inputs(rng, [0, 3, 10, 1, 40])
    targets = random_inputs(rng, [0, 2, 5])
    for symmetric in (False, True):
        t = queries if symmetric else targets
        bar = RecordingBar()
        tier.cdist(queries, t, scorer=1, tqdm=bar, cpu_count=cpu_count)
        expected = weights(queries, t, symmetric)
        assert bar.calls[0] == ("factory", (), {"total": sum(expected)})
        assert bar.calls[-1] == ("close",)
        assert len(bar.calls) == 2 + len(bar.updates)
        assert all(type(w) is int and w > 0 for w in bar.updates)
        if cpu_count == 1:
            assert bar.updates == [w for w in expected if w]
        else:
            assert sorted(bar.updates) == sorted(w for w in expected if w)
        if symmetric:
            assert expected[-1] == 0 and len(bar.updates) == len(queries) - 1


def test_bar_edges(tier):
    bar = RecordingBar()
    assert tier.cdist([], [b"a"], scorer=0, tqdm=bar).shape == (0, 1)
    assert bar.calls == [("factory", (), {"total": 0}), ("close",)]
    bar = RecordingBar()
    tier.cdist([b"ab", b""], [], scorer=1, tqdm=bar, cpu_count=2)
    assert bar.calls == [("factory", (), {"total": 0}), ("close",)]
    # Weights: an empty input counts as one.
    bar = RecordingBar()
    tier.cdist([b"", b"abc"], [b""], scorer=0, tqdm=bar)
    assert bar.updates == [1, 3]
    # A factory returning None: nothing further is called.
    made = []
    tier.cdist([b"a"], [b"b"], scorer=0, tqdm=lambda **kw: made.append(kw))
    assert made == [{"total": 1}]
    # The factory's own error propagates, before any row.
    def refuse(**kw):
        raise OSError("no terminal")

    with pytest.raises(OSError, match="no terminal"):
        tier.cdist([b"a"], [b"b"], scorer=0, tqdm=refuse)


def test_real_tqdm(tier):
    tqdm = pytest.importorskip("tqdm")
    bars = []

    def factory(total):
        bars.append(tqdm.tqdm(total=total, file=io.StringIO()))
        return bars[-1]

    rng = random.Random(9)
    queries = random_inputs(rng, [5, 30, 0, 64])
    tier.cdist(queries, queries, scorer=6, tqdm=factory, cpu_count=3)
    (bar,) = bars
    assert bar.n == bar.total == sum(weights(queries, queries, True))
    # A closed tqdm bar has left its position free.
    assert bar.disable


def test_close_error_propagates(tier):
    class BadClose(RecordingBar):
        def close(self):
            raise LookupError("close failed")

    with pytest.raises(LookupError, match="close failed"):
        tier.cdist([b"a", b"b"], [b"c"], scorer=0, tqdm=BadClose(), cpu_count=2)


def big_call(tier, scorer=10):
    """Arguments of a call that would run for many seconds: true
    Damerau-Levenshtein on 256-byte inputs, or (scorer 3) OSA on many more
    of them through the multi-target kernel."""
    rng = random.Random(1)
    nq, nt = (400, 2000) if scorer == 10 else (1500, 4000)
    queries = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(nq)]
    targets = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(nt)]
    return queries, targets


@pytest.mark.parametrize("cpu_count", [1, 4])
def test_update_error_stops_the_call(tier, cpu_count):
    before = thread_ids()
    queries, targets = big_call(tier)
    bar = RecordingBar(fail_update_at=2)
    start = time.monotonic()
    with pytest.raises(ZeroDivisionError, match="bar failed"):
        tier.cdist(queries[:40], targets[:200], scorer=10, tqdm=bar, cpu_count=cpu_count)
    assert time.monotonic() - start < PROMPT_SECONDS
    assert bar.updates and ("close",) not in bar.calls
    assert threads_left(before) == []
    assert tier.cdist([b"ab"], [b"ba"], scorer=10, cpu_count=cpu_count).tolist() == [[1]]


@pytest.mark.usefixtures("default_sigint")
@pytest.mark.parametrize("cpu_count, scorer", [(1, 10), (4, 10), (1, 3), (4, 3)])
def test_interrupt_ends_the_call(tier, cpu_count, scorer):
    before = thread_ids()
    queries, targets = big_call(tier, scorer)
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    other = threading.Thread(target=ticker)
    other.start()
    timer = threading.Timer(0.2, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tier.cdist(queries, targets, scorer=scorer, cpu_count=cpu_count)
        elapsed = time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()  # its thread is gone before the thread check
        stop.set()
        other.join()
    assert elapsed < PROMPT_SECONDS
    # Python threads ran while the rows did.
    assert len(ticks) >= 5
    assert threads_left(before) == []
    assert tier.cdist([b"ab"], [b"ba"], scorer=0, cpu_count=cpu_count).tolist() == [[2]]


@pytest.mark.parametrize("function", ["cdist", "cdist_top_k"])
def test_signals_are_looked_at_every_50_ms_on_several_workers(tier, function):
    """A Python handler runs only when the waiting caller looks at signals:
    with a timer tripping SIGALRM every 5 ms, the handler's calls inside
    one call come at the caller's cadence (50 ms; 200 ms when it read the
    clock on every fourth wait only)."""
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signal handlers run on the main thread only")
    rng = random.Random(12)
    # A call of a fraction of a second sees a few handler calls only: a fast
    # machine gets a larger one, until one call holds enough of them.
    for size in (320, 640, 1280):
        words = [bytes(rng.choice(b"abcdefgh") for _ in range(60)) for _ in range(size)]
        gaps, inside, took = _handler_gaps(tier, function, words)
        if len(gaps) >= 3:
            break
    assert len(gaps) >= 3, (took, inside)
    assert gaps[len(gaps) // 2] < 0.1, gaps


def _handler_gaps(tier, function, words):
    """(the gaps between the SIGALRM handler's calls inside one bulk call
    over `words`, sorted; those calls' times; the call's duration) with a
    timer tripping every 5 ms."""
    stamps = []
    previous = signal.signal(signal.SIGALRM, lambda *args: stamps.append(time.monotonic()))
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
        start = time.monotonic()
        if function == "cdist":
            tier.cdist(words, words[::-1], scorer=10, cpu_count=4)
        else:
            # k above the pairs: every pair is scored.
            tier.cdist_top_k(words, words[::-1], scorer=11, k=10**6, cpu_count=4)
        end = time.monotonic()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    # The last stamp inside may be the one of the call's return.
    inside = [t for t in stamps if start <= t < end][:-1]
    return sorted(b - a for a, b in zip(inside, inside[1:])), inside, end - start


@pytest.mark.parametrize("cpu_count", [1, 4])
def test_worker_faults_raise_after_the_join(tier, cpu_count):
    require_hooks(tier)
    before = thread_ids()
    rng = random.Random(3)
    queries = random_inputs(rng, [10] * 20)
    expected = tier.cdist(queries, queries, scorer=1).tolist()
    try:
        bar = RecordingBar()
        tier._test_bulk_fault("row", 7)
        with pytest.raises(MemoryError):
            tier.cdist(queries, queries, scorer=1, cpu_count=cpu_count, tqdm=bar)
        assert ("close",) not in bar.calls
        assert threads_left(before) == []
        if cpu_count > 1:
            # No thread starts: RuntimeError; the first starts, the second
            # does not: the started ones compute everything.
            tier._test_bulk_fault("thread", 1)
            with pytest.raises(RuntimeError, match="^cdist: could not start a worker thread$"):
                tier.cdist(queries, queries, scorer=1, cpu_count=cpu_count)
            tier._test_bulk_fault("thread", 2)
            assert tier.cdist(queries, queries, scorer=1, cpu_count=cpu_count).tolist() == expected
    finally:
        tier._test_bulk_fault("off", 0)
    assert threads_left(before) == []
    assert tier.cdist(queries, queries, scorer=1, cpu_count=cpu_count).tolist() == expected


def test_matrix_size_is_checked(tier):
    require_hooks(tier)
    oversized = "cannot create std::vector larger than max_size()"
    for rows, cols in ((2**31, 2**30), (2**32, 2**32), (2**64 - 1, 2)):
        with pytest.raises(ValueError, match=oversized.replace("(", r"\(").replace(")", r"\)")):
            tier._test_matrix_cells(rows, cols)
    assert tier._test_matrix_cells(3, 0) == 0
    assert tier._test_matrix_cells(3, 5) == 15


# Query lengths at the lane widths of the query blocks (8, 16, 32 and 64
# bits) and one above the longest; target lengths up to the cap, where an
# 8-bit lane's count wraps.
BLOCK_QUERY_LENGTHS = [1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65]
BLOCK_TARGET_LENGTHS = [0, 1, 2, 7, 8, 9, 16, 17, 33, 64, 65, 127, 128, 129, 255, 256]


def block_inputs(rng):
    """Queries of every block length, mixed within one block, plus more of
    one length than a block holds; targets of every length above."""
    queries = random_inputs(rng, BLOCK_QUERY_LENGTHS * 2 + [0])
    queries += random_inputs(rng, [8] * 36 + [12] * 20)
    rng.shuffle(queries)
    targets = random_inputs(rng, BLOCK_TARGET_LENGTHS) + queries[:30]
    rng.shuffle(targets)
    return queries, targets


def expected_matrix(tier, scorer, queries, targets, symmetric):
    fn = getattr(tier, ONE_TO_MANY[scorer])
    rows = [fn(q, targets).tolist() for q in queries]
    if symmetric:
        for i in range(len(queries)):
            rows[i][i] = 0 if scorer in INTEGER_IDS else 1.0
    return rows


@pytest.mark.parametrize("scorer", sorted(set(ONE_TO_MANY) - {4, 5}))
def test_query_blocks_equal_the_one_to_many_functions(tier, scorer):
    # Every road of the rows: queries sorted into blocks (several workers, or
    # no bar), rows in order (one worker with a bar), symmetric and not.
    rng = random.Random(1000 + scorer)
    queries, targets = block_inputs(rng)
    for symmetric in (False, True):
        t = queries if symmetric else targets
        expected = expected_matrix(tier, scorer, queries, t, symmetric)
        for cpu_count, bar in ((1, None), (1, RecordingBar()), (3, None), (3, RecordingBar())):
            got = tier.cdist(queries, t, scorer=scorer, cpu_count=cpu_count, tqdm=bar)
            assert got.tolist() == expected, (scorer, symmetric, cpu_count, bar is not None)
            if bar is not None:
                rows = [w for w in weights(queries, t, symmetric) if w]
                assert (bar.updates if cpu_count == 1 else sorted(bar.updates)) == (
                    rows if cpu_count == 1 else sorted(rows))


def test_query_blocks_of_hamming_lengths(tier):
    # Hamming runs row by row; its equal lengths at the block edges.
    rng = random.Random(11)
    for n in (8, 9, 64):
        inputs = random_inputs(rng, [n] * 40)
        for scorer in (4, 5):
            expected = expected_matrix(tier, scorer, inputs, inputs, True)
            assert tier.cdist(inputs, inputs, scorer=scorer, cpu_count=2).tolist() == expected


@pytest.mark.parametrize("cpu_count", [1, 3])
def test_progress_of_many_rows(tier, cpu_count):
    # More rows than one unit of the rows, for scorers with and without
    # query blocks: one worker reports in row order, several in any order,
    # every row of non-zero weight exactly once.
    rng = random.Random(20 + cpu_count)
    queries = random_inputs(rng, [rng.randrange(0, 20) for _ in range(170)])
    targets = random_inputs(rng, [rng.randrange(0, 20) for _ in range(30)])
    for scorer in (0, 7, 10):
        for symmetric in (False, True):
            t = queries if symmetric else targets
            bar = RecordingBar()
            tier.cdist(queries, t, scorer=scorer, tqdm=bar, cpu_count=cpu_count)
            rows = [w for w in weights(queries, t, symmetric) if w]
            assert bar.calls[0] == ("factory", (), {"total": sum(rows)})
            assert bar.calls[-1] == ("close",)
            if cpu_count == 1:
                assert bar.updates == rows
            else:
                assert sorted(bar.updates) == sorted(rows)


@pytest.mark.parametrize("cpu_count", [1, 4])
def test_worker_faults_at_every_block_position(tier, cpu_count):
    # A failing row anywhere in a unit of query blocks (the first, the last
    # of a block, the first of the next unit, the last row) ends the call.
    require_hooks(tier)
    before = thread_ids()
    rng = random.Random(8)
    queries = random_inputs(rng, [rng.randrange(1, 40) for _ in range(150)])
    try:
        for n in (1, 2, 32, 63, 64, 65, 150, 299, 300):
            for scorer, symmetric in ((0, False), (9, True), (7, False), (7, True)):
                t = queries if symmetric else queries[:50]
                bar = RecordingBar()
                tier._test_bulk_fault("row", n)
                with pytest.raises(MemoryError):
                    tier.cdist(queries, t, scorer=scorer, cpu_count=cpu_count, tqdm=bar)
                assert ("close",) not in bar.calls
    finally:
        tier._test_bulk_fault("off", 0)
    assert threads_left(before) == []
    expected = expected_matrix(tier, 1, queries, queries, True)
    assert tier.cdist(queries, queries, scorer=1, cpu_count=cpu_count).tolist() == expected


def block_call():
    """Arguments of a long call of query blocks: Jaro-Winkler of 64-byte
    queries against 256-byte targets."""
    rng = random.Random(2)
    queries = [bytes(rng.choice(b"acgt") for _ in range(64)) for _ in range(2000)]
    targets = [bytes(rng.choice(b"acgt") for _ in range(256)) for _ in range(6000)]
    return queries, targets


@pytest.mark.usefixtures("default_sigint")
@pytest.mark.parametrize("cpu_count", [1, 4])
def test_interrupt_ends_a_call_of_query_blocks(tier, cpu_count):
    before = thread_ids()
    queries, targets = block_call()
    timer = threading.Timer(0.1, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tier.cdist(queries, targets, scorer=7, cpu_count=cpu_count)
        elapsed = time.monotonic() - start
    finally:
        timer.cancel()
        timer.join()
    assert elapsed < PROMPT_SECONDS
    assert threads_left(before) == []


@pytest.mark.parametrize("cpu_count", [1, 4])
def test_update_error_stops_a_call_of_query_blocks(tier, cpu_count):
    before = thread_ids()
    queries, targets = block_call()
    bar = RecordingBar(fail_update_at=2)
    with pytest.raises(ZeroDivisionError, match="bar failed"):
        tier.cdist(queries[:600], targets[:500], scorer=0, tqdm=bar, cpu_count=cpu_count)
    assert ("close",) not in bar.calls
    assert threads_left(before) == []


@pytest.mark.parametrize("n", [1, 2, 31, 33, 63, 64, 65, 127, 129, 257])
def test_one_collection_equals_its_copy(tier, n):
    # Sizes around the tiles and lanes of the query blocks; lengths of every
    # lane class with empty and long queries among them, which break the
    # runs of consecutive rows whose mirrors are read back from the matrix.
    rng = random.Random(n)
    lengths = [rng.choice([0, 1, 3, 8, 9, 16, 17, 40, 64, 65, 120]) if rng.random() < 0.2
               else rng.randint(2, 12) for _ in range(n)]
    names = [bytes(rng.choice(b"abc") for _ in range(m)) for m in lengths]
    for scorer in range(12):
        if scorer in (4, 5):
            same = [bytes(rng.choice(b"abc") for _ in range(5)) for _ in range(n)]
        else:
            same = names
        for workers in (1, 8):
            got = tier.cdist(same, same, scorer=scorer, cpu_count=workers)
            expected = tier.cdist(same, list(same), scorer=scorer, cpu_count=workers)
            np.fill_diagonal(expected, 1.0 if got.dtype == np.float64 else 0)
            np.testing.assert_array_equal(got, expected, err_msg=f"{scorer} {workers}")
