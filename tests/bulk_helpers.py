"""Helpers shared by the tests of the bulk comparisons: scorer tables,
random byte inputs, a recording progress bar and the check that a call
leaves no thread behind."""

import _thread
import contextlib
import os
import threading
import time

import pytest

# The one-to-many function of each scorer id.
ONE_TO_MANY = {
    0: "levenshtein_scores",
    1: "levenshtein_normalized_scores",
    2: "damerau_levenshtein_scores",
    3: "damerau_levenshtein_normalized_scores",
    4: "hamming_scores",
    5: "hamming_normalized_scores",
    6: "jaro_similarities",
    7: "jaro_winkler_similarities",
    8: "indel_scores",
    9: "indel_normalized_scores",
    10: "true_damerau_levenshtein_scores",
    11: "true_damerau_levenshtein_normalized_scores",
}
INTEGER_IDS = {0, 2, 4, 8, 10}
FLOAT_IDS = sorted(set(ONE_TO_MANY) - INTEGER_IDS)
# The one-target-many top-k function of each id.
TOP_K = {i: name.replace("_scores", "_top_k").replace("similarities", "top_k")
         for i, name in ONE_TO_MANY.items()}
PREFIX_KEYWORDS = ("prefix_weight", "prefix_threshold", "prefix_cap")

def _task_stat(tid):
    """(name, the fields after it) of /proc/self/task/<tid>/stat, or None
    for a thread that has ended.  The name in parentheses may hold spaces
    and parentheses itself, so the fields start after the last ')'."""
    try:
        with open(f"/proc/self/task/{tid}/stat", "rb") as f:
            stat = f.read().decode(errors="replace")
    except OSError:
        return None
    return stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()


def thread_ids():
    """The process's threads as /proc/self/task lists them, native ones
    included, each as (thread id, start time in clock ticks): a thread id
    that the kernel hands out again names another thread."""
    ids = set()
    for name in os.listdir("/proc/self/task"):
        stat = _task_stat(name)
        if stat is not None:  # else ended since the listing
            ids.add((int(name), int(stat[1][19])))  # the stat file's 22nd field
    return ids


def threads_left(before, seconds=5):
    """The threads not in `before` (a thread_ids() taken before the call)
    that are still listed after waiting up to `seconds` for them to go, as
    "id name (state)", sorted: a joined thread can still be leaving the
    kernel's list for a moment.  A thread of `before` that ends meanwhile
    (an earlier call's worker, tqdm's monitor, a timer) counts for nothing
    either way, so only what started since can fail the check."""
    deadline = time.monotonic() + seconds
    while True:
        left = thread_ids() - before
        if not left or time.monotonic() >= deadline:
            break
        time.sleep(0.01)
    described = []
    for tid, _ in sorted(left):
        stat = _task_stat(tid)
        if stat is not None:  # else it went at the last moment
            described.append(f"{tid} {stat[0]} ({stat[1][0]})")
    return described


def cpu_seconds(threads):
    """The processor time so far of those of `threads` (thread_ids()
    identities) that are still there: what other threads of the process
    use meanwhile does not count."""
    total = 0
    for tid, _ in threads:
        try:
            with open(f"/proc/self/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:  # ended
            continue
    return total / 1e9


@contextlib.contextmanager
def interrupt_main_after(seconds):
    """A KeyboardInterrupt raised in the main thread after `seconds` (as a
    Ctrl-C would), the timer cancelled and joined on the way out; yields
    the start time."""
    timer = threading.Timer(seconds, _thread.interrupt_main)
    start = time.monotonic()
    timer.start()
    try:
        yield start
    finally:
        timer.cancel()
        timer.join()


def as_bytes(x):
    return x.encode("latin-1") if isinstance(x, str) else x


def random_inputs(rng, lengths, alphabet=b"abcd"):
    """Byte strings of the given lengths, some as 1-byte str, plus near
    copies so that small distances occur."""
    out = []
    for n in lengths:
        s = bytes(rng.choice(alphabet) for _ in range(n))
        out.append(s)
        if n:
            near = bytearray(s)
            near[rng.randrange(n)] = rng.choice(b"abcd\xe9")
            out.append(bytes(near).decode("latin-1"))
    return out


# Query lengths at the lane edges of the query blocks, and target lengths.
BLOCK_QUERY_LENGTHS = [1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65]
BLOCK_TARGET_LENGTHS = [0, 1, 2, 7, 8, 9, 16, 17, 33, 64, 65, 127, 128, 129, 255, 256]


def tied_block_inputs(rng):
    """Queries of every block length mixed in one block, more short ones
    than a unit of rows holds, and targets with many equal scores: copies
    of queries (new objects and the same ones) and runs of one word."""
    queries = random_inputs(rng, BLOCK_QUERY_LENGTHS * 2 + [0], alphabet=b"ab")
    queries += random_inputs(rng, [rng.randrange(2, 6) for _ in range(40)], alphabet=b"ab")
    rng.shuffle(queries)
    targets = random_inputs(rng, BLOCK_TARGET_LENGTHS, alphabet=b"ab")
    targets += [bytes(bytearray(as_bytes(q))) for q in queries[:25]] + queries[:10]
    targets += [bytes(bytearray(b"abab")) for _ in range(12)]
    rng.shuffle(targets)
    return queries, targets


def one_to_many_cells(tier, scorer, queries, targets, **keywords):
    """cells[i][j]: the one-to-many function of the scorer for query i and
    target j."""
    fn = getattr(tier, ONE_TO_MANY[scorer])
    return [fn(q, targets, **keywords).tolist() for q in queries]


class RecordingBar:
    """A stand-in for a progress-bar factory and its bars: records every
    call in one list shared by all bars it made."""

    def __init__(self, fail_update_at=None):
        self.calls = []
        self.fail_update_at = fail_update_at

    def __call__(self, *args, **kwargs):
        self.calls.append(("factory", args, kwargs))
        return self

    def update(self, n):
        self.calls.append(("update", n))
        updates = sum(1 for c in self.calls if c[0] == "update")
        if self.fail_update_at is not None and updates == self.fail_update_at:
            raise ZeroDivisionError("bar failed")

    def close(self):
        self.calls.append(("close",))

    @property
    def updates(self):
        return [c[1] for c in self.calls if c[0] == "update"]


def weights(queries, targets, symmetric):
    rows = []
    for i, q in enumerate(queries):
        cols = targets[i + 1:] if symmetric else targets
        rows.append(sum(max(len(q), 1) * max(len(t), 1) for t in cols))
    return rows


STUB_TEXT = "is not implemented for this backend"

# How soon a stopped call or a destroyed iterator must be done: generous, for
# loaded 2-core machines, yet far below the minutes the interrupted work
# would take if it ran on.
PROMPT_SECONDS = 20


def is_stub(tier):
    """Whether the tier only has stubs of the all-pairs functions."""
    try:
        tier.cdist([], [], scorer=0)
    except NotImplementedError as exc:
        return STUB_TEXT in str(exc)
    return False


@pytest.fixture(autouse=True)
def skip_stub_tier(request):
    """Imported by the test modules of the all-pairs functions: a tier
    whose functions are stubs is skipped there."""
    if "tier" in request.fixturenames and is_stub(request.getfixturevalue("tier")):
        pytest.skip("the all-pairs functions of this tier are stubs")
