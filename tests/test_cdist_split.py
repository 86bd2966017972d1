"""The bulk comparisons with their units cut into column ranges, so that
few queries (or a few long ones) keep every worker busy.  A test hook cuts
every call of several workers into ranges of a given width; the results
must be those of the one-to-many models at every range edge: ranges of 1,
63, 64 and 65 targets, the last one short, no targets at all, one query on
8 workers, one collection against itself, cutoffs, ties at the k-th place,
worker errors and interrupts inside a range."""

import collections
import random
import time

import numpy as np
import pytest

from bulk_helpers import (FLOAT_IDS, ONE_TO_MANY, PROMPT_SECONDS, as_bytes,
                          interrupt_main_after, thread_ids, threads_left)
from bulk_helpers import skip_stub_tier  # noqa: F401  (autouse)
from conftest import require_hooks
from test_cdist_many_targets import LogBar, threshold_model, top_k_model

WIDTHS = [1, 63, 64, 65]
ALL_IDS = sorted(ONE_TO_MANY)


@pytest.fixture
def split(tier):
    """Sets the forced range width for the test and restores the normal
    rule after it."""
    require_hooks(tier)
    yield tier._test_bulk_split
    tier._test_bulk_split(0)


def target_counts(width):
    # No targets, one, a single range, and runs whose last range is short.
    return sorted({0, 1, width, 2 * width + 1, 3 * width - 1, 130})


def inputs(seed, n_queries, n_targets, scorer):
    """Queries of several block length classes and a long one, and targets
    near them, every input its own object (at least two bytes), so that a
    hit names its row and column."""
    rng = random.Random(seed)
    word = lambda n: bytes(rng.choice(b"ab") for _ in range(n))  # noqa: E731
    if scorer in (4, 5):  # Hamming: one length
        return [word(6) for _ in range(n_queries)], [word(6) for _ in range(n_targets)]
    queries = [word(rng.choice([2, 5, 9, 17, 33, 70])) for _ in range(n_queries)]
    pool = queries + [word(rng.randint(2, 12)) for _ in range(40)]
    return queries, [bytes(bytearray(t)) for t in rng.choices(pool, k=n_targets)]


def matrix_model(tier, scorer, queries, targets):
    same = targets is queries
    fn = getattr(tier, ONE_TO_MANY[scorer])
    dtype = np.float64 if scorer in FLOAT_IDS else np.int64
    out = np.zeros((len(queries), len(targets)), dtype=dtype)
    for i, q in enumerate(queries):
        if len(targets):
            out[i] = fn(q, targets)
        if same:
            out[i, i] = 1.0 if scorer in FLOAT_IDS else 0
    return out


def hit_key(hit):
    return (hit[0], id(hit[1]), id(hit[2]))


def check_events(got, expected, queries, targets):
    """Several workers: the same hits and progress amounts; each row's own
    hits in target order, each mirror right after its hit."""
    hits = [e for e in got if e[0] != "update"]
    assert sorted(map(hit_key, hits)) == sorted(
        hit_key(e) for e in expected if e[0] != "update")
    assert sorted(e[1] for e in got if e[0] == "update") == sorted(
        e[1] for e in expected if e[0] == "update")
    same = targets is queries
    qi = {id(x): i for i, x in enumerate(queries)}
    ti = {id(x): j for j, x in enumerate(targets)}
    rows = collections.defaultdict(list)
    for n, e in enumerate(got):
        if e[0] == "update":
            continue
        i, j = qi[id(e[1])], ti[id(e[2])]
        if not same or i < j:
            rows[i].append((j, n))
            if same:
                mirror = got[n + 1]
                assert (mirror[0], mirror[1], mirror[2]) == (e[0], e[2], e[1])
    for i, cells in rows.items():
        assert [j for j, _ in cells] == sorted(j for j, _ in cells), i


def threshold_events(tier, scorer, queries, targets, threshold, workers):
    log = []
    for hit in tier.cdist_above_threshold(queries, targets, scorer=scorer, threshold=threshold,
                                          tqdm=LogBar(log), cpu_count=workers):
        log.append(hit)
    return log


@pytest.mark.parametrize("width", WIDTHS)
@pytest.mark.parametrize("n_queries", [1, 5])
def test_cdist_ranges_match_the_model(tier, split, width, n_queries):
    split(width)
    for scorer in ALL_IDS:
        for n_targets in target_counts(width):
            queries, targets = inputs(width * 31 + n_targets, n_queries, n_targets, scorer)
            expected = matrix_model(tier, scorer, queries, targets)
            for workers in (1, 8):
                got = tier.cdist(queries, targets, scorer=scorer, cpu_count=workers)
                np.testing.assert_array_equal(got, expected, err_msg=f"{scorer} {n_targets}")
        # One collection against itself: the ranges cut the triangle too.
        queries, _ = inputs(width, 70, 0, scorer)
        expected = matrix_model(tier, scorer, queries, queries)
        got = tier.cdist(queries, queries, scorer=scorer, cpu_count=8)
        np.testing.assert_array_equal(got, expected, err_msg=f"{scorer} same")


@pytest.mark.parametrize("width", WIDTHS)
def test_threshold_ranges_keep_each_rows_order(tier, split, width):
    split(width)
    for scorer in FLOAT_IDS:
        for n_queries, n_targets in [(1, n) for n in target_counts(width)] + [(5, 130)]:
            queries, targets = inputs(width + n_targets, n_queries, n_targets, scorer)
            for t in (targets, queries):
                cells = np.unique(np.append(matrix_model(tier, scorer, queries, t), 1.0))
                for threshold in (0.0, float(cells[len(cells) // 2]), float(cells[-2:][0])):
                    expected = threshold_model(tier, scorer, queries, t, threshold, bar=True)
                    # One worker is never cut: the very events of the model.
                    one = threshold_events(tier, scorer, queries, t, threshold, 1)
                    assert list(map(hit_key_or_update, one)) == list(
                        map(hit_key_or_update, expected))
                    got = threshold_events(tier, scorer, queries, t, threshold, 8)
                    check_events(got, expected, queries, t)
                    check_progress_after_hits(got, queries, t)


def hit_key_or_update(e):
    return e if e[0] == "update" else hit_key(e)


def check_progress_after_hits(got, queries, targets):
    """Each row's progress comes after its last hit.  Rows are told apart by
    their weights where every row's weight is its own."""
    same = targets is queries
    weights = {}
    for i, q in enumerate(queries):
        cols = targets[i + 1:] if same else targets
        weights.setdefault(sum(max(len(q), 1) * max(len(t), 1) for t in cols), []).append(i)
    qi = {id(x): i for i, x in enumerate(queries)}
    ti = {id(x): j for j, x in enumerate(targets)}
    last = {}
    for n, e in enumerate(got):
        if e[0] != "update":
            i, j = qi[id(e[1])], ti[id(e[2])]
            last[min(i, j) if same else i] = n
    for n, e in enumerate(got):
        if e[0] == "update" and len(weights[e[1]]) == 1:
            assert last.get(weights[e[1]][0], -1) < n


@pytest.mark.parametrize("width", WIDTHS)
def test_top_k_ranges_match_the_model(tier, split, width):
    split(width)
    for scorer in FLOAT_IDS:
        for n_queries, n_targets in [(1, n) for n in target_counts(width)] + [(5, 130)]:
            queries, targets = inputs(width * 7 + n_targets, n_queries, n_targets, scorer)
            for t in (targets, queries):
                pairs = len(queries) * len(t) if t is not queries else len(queries) * (
                    len(queries) - 1)
                for k, reject in ((1, False), (7, True), (7, False), (pairs + 1, False)):
                    expected = top_k_model(tier, scorer, queries, t, k, reject)
                    one = tier.cdist_top_k(queries, t, scorer=scorer, k=k,
                                           reject_duplicates=reject, cpu_count=1)
                    assert list(map(hit_key, one)) == list(map(hit_key, expected))
                    got = tier.cdist_top_k(queries, t, scorer=scorer, k=k,
                                           reject_duplicates=reject, cpu_count=8)
                    # Which of the hits tied at the k-th place stay depends
                    # on the workers; the scores do not, and every hit is a
                    # true cell.
                    assert sorted(s for s, _, _ in got) == sorted(s for s, _, _ in expected)
                    check_true_cells(tier, scorer, got, queries, t, reject)
                    if k > pairs:
                        assert sorted(map(hit_key, got)) == sorted(map(hit_key, expected))


def check_true_cells(tier, scorer, hits, queries, targets, reject):
    fn = getattr(tier, ONE_TO_MANY[scorer])
    seen = set()
    for s, a, b in hits:
        assert s == fn(a, [b])[0]
        pair = (id(a), id(b))
        assert pair not in seen or targets is not queries
        seen.add(pair)
        assert not (reject and s == 1.0 and as_bytes(a) and as_bytes(a) == as_bytes(b))


def bulk_call(tier, call, queries, targets, scorer, **keywords):
    """Runs one of the three bulk calls to its end."""
    if call == "cdist":
        return tier.cdist(queries, targets, scorer=scorer, **keywords)
    if call == "top_k":
        return tier.cdist_top_k(queries, targets, scorer=scorer, k=3, **keywords)
    return collections.deque(tier.cdist_above_threshold(
        queries, targets, scorer=scorer, threshold=0.5, **keywords), maxlen=0)


@pytest.mark.parametrize("n", [1, 3, 8])
def test_worker_error_inside_a_range(tier, split, n):
    # The n-th row of a range fails: every call raises the error after
    # joining its workers and works again after it.
    split(64)
    queries, targets = inputs(n, 3, 1000, 1)
    try:
        for call in ("cdist", "top_k", "threshold"):
            tier._test_bulk_fault("row", n)
            with pytest.raises(MemoryError):
                bulk_call(tier, call, queries, targets, 1, cpu_count=8)
    finally:
        tier._test_bulk_fault("off", 0)
    np.testing.assert_array_equal(tier.cdist(queries, targets, scorer=1, cpu_count=8),
                                  matrix_model(tier, 1, queries, targets))


def test_few_queries_are_cut_without_the_hook(tier):
    # Two queries against many targets on 8 workers: the normal rule cuts
    # them; the results stay those of one worker.
    rng = random.Random(5)
    queries = [bytes(rng.choice(b"abc") for _ in range(rng.randint(3, 9))) for _ in range(2)]
    targets = [bytes(rng.choice(b"abc") for _ in range(rng.randint(0, 12)))
               for _ in range(40000)]
    for scorer in (1, 7, 9, 11):
        np.testing.assert_array_equal(tier.cdist(queries, targets, scorer=scorer, cpu_count=8),
                                      tier.cdist(queries, targets, scorer=scorer))
        one = threshold_events(tier, scorer, queries, targets, 0.8, 1)
        got = threshold_events(tier, scorer, queries, targets, 0.8, 8)
        check_events(got, one, queries, targets)
        check_progress_after_hits(got, queries, targets)
        for k in (1, 50):
            one = tier.cdist_top_k(queries, targets, scorer=scorer, k=k)
            got = tier.cdist_top_k(queries, targets, scorer=scorer, k=k, cpu_count=8)
            assert sorted(s for s, _, _ in got) == sorted(s for s, _, _ in one)


def test_interrupt_inside_a_range(tier, default_sigint):
    # One long query row cut across 8 workers (true Damerau-Levenshtein of
    # 256 bytes, which would run for minutes): an interrupt ends each call
    # promptly and every worker is joined.
    before = thread_ids()
    rng = random.Random(9)
    dna = bytes(b"acgt"[i % 4] for i in range(256))
    queries = [rng.randbytes(256).translate(dna)]
    targets = [rng.randbytes(256).translate(dna) for _ in range(50000)]
    for call, scorer in (("cdist", 10), ("top_k", 11), ("threshold", 11)):
        with interrupt_main_after(0.3) as start:
            with pytest.raises(KeyboardInterrupt):
                bulk_call(tier, call, queries, targets, scorer, cpu_count=8)
        assert time.monotonic() - start < PROMPT_SECONDS
    assert threads_left(before) == []
