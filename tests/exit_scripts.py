"""Child scripts whose main thread returns while a daemon thread is inside a
library call, shared by tests/test_bulk_exit.py and the runner below.

CPython 3.13 ends a daemon thread with a forced unwind wherever it takes the
interpreter lock back during finalization: in the library's own waits, and
in Python code that the call runs (a generator giving the targets, an
element's `__eq__`, a progress bar's methods or its `__del__`, the
finalizer of an object the call lets go, an import hook).  Each script
starts a daemon thread that loops on one call, waits until the call is under
way, sleeps, prints "main exits" and exits with status 3.  A pass is status
3, exactly that line on stdout and nothing at all on stderr.  The edge
cases at the end (tests/test_process_edges.py) fork with live iterators and
threads holding results, make path results in reference cycles, and cut
iterators short with a late exit handler; each prints its own few lines.

Run outside pytest for counts over many rounds:

    .venv/bin/python tests/exit_scripts.py --tier _tiera --rounds 20

prints, per case, how many runs were fine, ended with another status (and
which signal), hung past the timeout, or wrote anything on stderr.
"""

import collections
import dataclasses
import os
import signal
import subprocess
import sys

EXIT_STATUS = 3
EXPECTED_OUT = "main exits\n"
# A run still going after this long counts as hung.
TIMEOUT = 60.0


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    body: str
    argv: tuple = ()
    # Needs the bulk comparisons (cdist and friends).
    bulk: bool = True
    # Must write nothing on stderr (the older cases' tqdm bars draw there).
    quiet: bool = True
    # Code run before the tier is loaded, and the whole stdout expected.
    before: str = ""
    out: str = EXPECTED_OUT
    # Run with no other child at the same time: the thread's timing against
    # the exit is what reaches the fault, and a loaded machine hides it.
    alone: bool = False


# The scripts of the bulk calls in tests/test_bulk_exit.py's first test, run
# with the arguments of each of its cases.
BULK_SCRIPT = """
import random, sys, threading, time
how, cpu, bar_kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = random.Random(1)
qs = [bytes(rng.choice(b"acgt") for _ in range(200)) for _ in range(200)]
started = threading.Event()
if bar_kind == "tqdm":
    from tqdm import tqdm
    def bar(total):
        started.set()
        return tqdm(total=total)
else:
    bar = None
if how == "global iterator":
    it = tier.cdist_above_threshold(qs, qs, scorer=11, threshold=0.9999, cpu_count=cpu,
                                    tqdm=bar)
def work():
    try:
        calls()
    except RuntimeError as e:
        # A threshold iterator that the exit cut short.
        if "interpreter is exiting" not in str(e):
            raise
def calls():
    started.set()
    if how == "cdist":
        tier.cdist(qs * 5, qs * 5, scorer=11, cpu_count=cpu, tqdm=bar)
    elif how == "top_k":
        tier.cdist_top_k(qs * 5, qs * 5, scorer=11, k=10, cpu_count=cpu, tqdm=bar)
    elif how == "iterator":
        for hit in tier.cdist_above_threshold(qs, qs, scorer=11, threshold=0.9999,
                                              cpu_count=cpu, tqdm=bar):
            pass
    elif how == "global iterator":
        for hit in it:
            pass
    else:
        long = [q * 40 for q in qs]
        while True:
            tier.levenshtein_scores(long[0], long)
threading.Thread(target=work, daemon=True).start()
started.wait(60)
time.sleep(0.25)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS

BULK_ARGS = [(how, cpu, bar) for how in ("cdist", "top_k", "iterator")
             for cpu in (1, 4) for bar in ("none", "tqdm")]
BULK_ARGS += [("global iterator", 4, "tqdm"), ("global iterator", 1, "none"),
              ("one query, many targets", 1, "none")]
BULK_CASES = [Case("bulk: " + " ".join(map(str, args)), BULK_SCRIPT,
                   tuple(map(str, args)), quiet=args[2] != "tqdm") for args in BULK_ARGS]


# The frame of every case below: `work()` is one call, looped on by the
# daemon thread; it sets `started` once the call is under way.
HEAD = """
import os, sys, tempfile, threading, time
started = threading.Event()
"""
TAIL = """
def loop():
    while True:
        try:
            work()
        except RuntimeError as e:
            # A threshold iterator that the exit cut short: the loop goes on
            # into calls made after the library's exit hook.
            if "interpreter is exiting" not in str(e):
                raise
threading.Thread(target=loop, daemon=True).start()
if not started.wait(60):
    raise SystemExit("the call never got under way")
time.sleep(0.3)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS

NAMES = """
names = [b"name%06d" % i for i in range(200000)]
"""

# Targets that come slowly: the generator gives up the lock between items.
SLOW_TARGETS = """
words = [b"word%04d" % i for i in range(5000)]
def slow_targets():
    started.set()
    for w in words:
        time.sleep(0.0004)
        yield w
"""

# Elements that compare equal only to themselves, giving up the lock in
# every comparison; one hash for all, so that any table of them compares.
SLOW_EQ = """
class Slow:
    def __eq__(self, other):
        started.set()
        time.sleep(0.0001)
        return self is other
    def __hash__(self):
        return 0
A = [Slow() for _ in range(300)]
B = A[:150] + [Slow() for _ in range(150)]
"""


def reads(n):
    """`qs`: n random reads of 30 letters."""
    return f"""
import random
rng = random.Random(1)
qs = [bytes(rng.choice(b"acgt") for _ in range(30)) for _ in range({n})]
"""


def bar_class(update="pass", close="pass", finalizer=None):
    """A bar class `Bar` with these method bodies; it sets `started`."""
    text = f"""
class Bar:
    def __init__(self, total):
        started.set()
    def update(self, n):
        {update}
    def close(self):
        {close}
"""
    if finalizer:
        text += f"""    def __del__(self):
        {finalizer}
"""
    return text


# A bar that takes its time being freed, and one that takes its time closing.
SLOW_DEL_BAR = reads(30) + bar_class(finalizer="time.sleep(0.015)")
SLOW_CLOSE_BAR = bar_class(close="time.sleep(0.01)")


def _case(name, setup, work, bulk, alone=False):
    return Case(name, HEAD + setup + "def work():\n" + work + TAIL, bulk=bulk, alone=alone)


NEW_CASES = [
    # Generator inputs to the bulk calls.
    _case("generator of 200000 names into cdist_top_k", NAMES, """
    def gen():
        started.set()
        for s in names:
            yield s
    tier.cdist_top_k([b"name000001", b"name123456"], gen(), scorer=1, k=3)
""", True),
    _case("generator of buffered file lines into cdist", """
fd, path = tempfile.mkstemp()
with os.fdopen(fd, "wb") as f:
    f.writelines(b"line%06d\\n" % i for i in range(200000))
""", """
    def lines():
        with open(path, "rb") as f:
            started.set()
            for line in f:
                yield line.rstrip()
    tier.cdist([b"line000001", b"line123456"], lines(), scorer=1)
""", True),
    _case("slow generator into cdist", SLOW_TARGETS, """
    tier.cdist([b"word0001", b"word1234"], slow_targets(), scorer=1)
""", True),
    _case("slow generator into cdist_top_k", SLOW_TARGETS, """
    tier.cdist_top_k([b"word0001", b"word1234"], slow_targets(), scorer=1, k=3)
""", True),
    _case("slow generator into a threshold loop", SLOW_TARGETS, """
    for hit in tier.cdist_above_threshold([b"word0001"], slow_targets(), scorer=1,
                                          threshold=0.5):
        pass
""", True),
    # Generator inputs to the one-to-many functions and extract.
    _case("slow generator into levenshtein_scores", SLOW_TARGETS, """
    tier.levenshtein_scores(b"word0001", slow_targets())
""", False),
    _case("slow generator into levenshtein_top_k", SLOW_TARGETS, """
    tier.levenshtein_top_k(b"word0001", slow_targets(), k=3)
""", False),
    _case("slow generator into jaro_winkler_similarities", SLOW_TARGETS, """
    tier.jaro_winkler_similarities(b"word0001", slow_targets())
""", False),
    _case("slow generator into extract", SLOW_TARGETS, """
    tier.extract(b"word0001", slow_targets(), scorer=1, k=3)
""", False),
    # Elements whose __eq__ gives up the lock.
    _case("slow __eq__ in levenshtein_score", SLOW_EQ, """
    tier.levenshtein_score(A, B)
""", False),
    _case("slow __eq__ in indel_scores", SLOW_EQ, """
    tier.indel_scores(A, [B, B[::-1]])
""", False),
    _case("slow __eq__ in levenshtein_score of two generators", SLOW_EQ, """
    tier.levenshtein_score((a for a in A), (b for b in B))
""", False),
    # The alignment functions read the same inputs.
    _case("slow __eq__ in needleman_wunsch_score", SLOW_EQ, """
    tier.needleman_wunsch_score(A, B)
""", False),
    _case("slow __eq__ in needleman_wunsch_path of a generator", SLOW_EQ, """
    tier.needleman_wunsch_path(A, (b for b in B))
""", False),
    _case("slow __eq__ in smith_waterman_scores", SLOW_EQ, """
    tier.smith_waterman_scores(A, [B, B[::-1]])
""", False),
    _case("slow __eq__ in a prepared score", SLOW_EQ, """
    tier._prepare_smith_waterman_farrar_score(A, B)
""", False),
    _case("slow generator into smith_waterman_top_k", SLOW_TARGETS, """
    tier.smith_waterman_top_k(b"word0001", slow_targets(), k=3)
""", False),
]

# A bar whose __del__ takes time, on 1 and 3 workers.
for _cpu in (1, 3):
    NEW_CASES += [
        _case(f"slow bar __del__ in cdist, {_cpu} workers", SLOW_DEL_BAR, f"""
    tier.cdist(qs, qs, scorer=1, cpu_count={_cpu}, tqdm=Bar)
""", True),
        _case(f"slow bar __del__ in cdist_top_k, {_cpu} workers", SLOW_DEL_BAR, f"""
    tier.cdist_top_k(qs, qs, scorer=1, k=3, cpu_count={_cpu}, tqdm=Bar)
""", True),
        _case(f"slow bar __del__ in a threshold loop, {_cpu} workers", SLOW_DEL_BAR, f"""
    for hit in tier.cdist_above_threshold(qs, qs, scorer=1, threshold=0.5,
                                          cpu_count={_cpu}, tqdm=Bar):
        pass
""", True),
    ]

NEW_CASES += [
    # A real tqdm bar writing to a file of its own.
    _case("tqdm bar on its own file in cdist", """
import random
from tqdm import tqdm
rng = random.Random(1)
qs = [bytes(rng.choice(b"acgt") for _ in range(20)) for _ in range(300)]
fd, log_path = tempfile.mkstemp()
os.close(fd)
def bar(total):
    started.set()
    return tqdm(total=total, file=open(log_path, "a"), mininterval=0)
""", """
    tier.cdist(qs, qs, scorer=1, tqdm=bar)
""", True),
    # Threshold iterators started one after another, each bar slow to close.
    _case("threshold iterators one after another, slow bar close", """
words = [b"w%04d" % i for i in range(1800)]
""" + SLOW_CLOSE_BAR, """
    for hit in tier.cdist_above_threshold(words, words, scorer=11, threshold=0.9,
                                          cpu_count=1, tqdm=Bar):
        pass
""", True),
    # A bar whose update raises KeyboardInterrupt and whose close is slow.
    _case("KeyboardInterrupt from bar update, slow close, threshold loop",
          reads(60) + bar_class(update="raise KeyboardInterrupt", close="time.sleep(0.04)"),
          """
    try:
        for hit in tier.cdist_above_threshold(qs, qs, scorer=1, threshold=0.5,
                                              cpu_count=1, tqdm=Bar):
            pass
    except KeyboardInterrupt:
        pass
""", True),
]

# Number arguments converted through Python code that gives up the lock.
SLOW_NUMBER = """
words = [b"word%04d" % i for i in range(50)]
class Two:
    def __index__(self):
        started.set()
        time.sleep(0.0001)
        return 2
class Half:
    def __float__(self):
        started.set()
        time.sleep(0.0001)
        return 0.5
"""
NEW_CASES += [
    _case("slow __index__ for cpu_count in cdist", SLOW_NUMBER, """
    tier.cdist(words[:4], words[:4], scorer=1, cpu_count=Two())
""", True),
    _case("slow __float__ for threshold in a threshold loop", SLOW_NUMBER, """
    for hit in tier.cdist_above_threshold(words, words, scorer=1, threshold=Half()):
        pass
""", True),
    _case("slow __index__ for k in levenshtein_top_k", SLOW_NUMBER, """
    tier.levenshtein_top_k(b"word0001", words, k=Two())
""", False),
    _case("slow __index__ for match_score in needleman_wunsch_score", SLOW_NUMBER, """
    tier.needleman_wunsch_score(b"word0001", b"word0002", match_score=Two())
""", False),
]

# Python code run where a reference is let go: a finalizer that gives up
# the lock (time.sleep(0)) on the caller's elements, on an exception that a
# call drops, on the exception a bar's close raises.
SLOW_FINALIZERS = """
def slow():
    started.set()
    time.sleep(0)
class Tok:
    __slots__ = ("c",)
    def __init__(self, c):
        self.c = c
    def __hash__(self):
        return hash(self.c)
    def __eq__(self, other):
        return self.c == other.c
    def __del__(self):
        slow()
class SlowErr(TypeError):
    def __del__(self):
        slow()
class Bad:
    def __index__(self):
        raise SlowErr()
    def __float__(self):
        raise SlowErr()
class BadIter:
    def __iter__(self):
        raise SlowErr()
words = [b"word%04d" % i for i in range(50)]
"""


def _tried(call):
    return f"""
    try:
        {call}
    except Exception:
        pass
"""


# The aligned sequences of a result hold the caller's elements.
for _fn in ("smith_waterman_path", "needleman_wunsch_path"):
    for _gaps in ("", ", gap_open_score=-3"):
        NEW_CASES.append(_case(
            f"elements with a slow __del__ let go with a {_fn} result{_gaps}", SLOW_FINALIZERS,
            f"""
    r = tier.{_fn}([Tok(c) for c in "acgt" * 30], [Tok(c) for c in "agct" * 30]{_gaps})
    del r
""", False))

# Conversion and iteration errors that a call drops for a message of its own.
NEW_CASES += [
    _case(f"dropped error with a slow __del__: {name}", SLOW_FINALIZERS, _tried(call), bulk)
    for name, call, bulk in [
        ("k of levenshtein_top_k", "tier.levenshtein_top_k(b'word0001', words, k=Bad())", False),
        ("prefix_weight of jaro_winkler_similarity",
         "tier.jaro_winkler_similarity(b'ab', b'ac', prefix_weight=Bad())", False),
        ("width of smith_waterman_score",
         "tier.smith_waterman_score(b'acgt', b'acgt', width=Bad())", False),
        ("score_cutoff of levenshtein_score",
         "tier.levenshtein_score(b'acgt', b'acgt', score_cutoff=Bad())", False),
        ("targets of levenshtein_scores", "tier.levenshtein_scores(b'word0001', BadIter())",
         False),
        ("targets of cdist", "tier.cdist(words, BadIter(), scorer=1)", True),
    ]
]

NEW_CASES += [
    # An iterator left after one hit: its bar's close raises, and the
    # iterator drops that error when it is freed.
    _case("abandoned threshold iterator, bar close raising an error with a slow __del__",
          SLOW_FINALIZERS + bar_class(close="raise SlowErr()"), """
    it = tier.cdist_above_threshold(words, words, scorer=11, threshold=0.0, tqdm=Bar)
    next(it, None)
    del it
""", True),
]

# An import hook of Python code, run by every import the library makes.
IMPORT_HOOK = """
import builtins
_import = builtins.__import__
def hook(*args, **kwargs):
    started.set()
    for _ in range(200):
        pass
    time.sleep(0)
    return _import(*args, **kwargs)
builtins.__import__ = hook
words = [b"word%04d" % i for i in range(50)]
"""
NEW_CASES += [
    _case("import hook while levenshtein_scores makes its array", IMPORT_HOOK, """
    tier.levenshtein_scores(b"word0001", words)
""", False, alone=True),
    _case("import hook while cdist makes its matrix", IMPORT_HOOK, """
    tier.cdist(words, words, scorer=1)
""", True, alone=True),
]

# The exit hook of the threshold iterators, with a daemon thread that starts
# them one after another: an exit handler of the main thread that runs after
# the hook (registered before the module was loaded) still gets every hit.
LATE_HANDLER_HEAD = """
import atexit
def late():
    got = sum(1 for _ in tier.cdist_above_threshold(late_words, late_words, scorer=1,
                                                    threshold=0.8, cpu_count=2))
    print("late handler", "complete" if got == expected else "short", flush=True)
atexit.register(late)
"""
LATE_HANDLER = """
late_words = [b"w%04d" % i for i in range(400)]
expected = sum(1 for _ in tier.cdist_above_threshold(late_words, late_words, scorer=1,
                                                     threshold=0.8, cpu_count=2))
assert expected > 0
""" + SLOW_CLOSE_BAR
LATE_CASES = [
    Case("exit handler after the hook, daemon starting iterators",
         HEAD + LATE_HANDLER + """def work():
    for hit in tier.cdist_above_threshold(late_words * 4, late_words * 4, scorer=1,
                                          threshold=0.9, cpu_count=1, tqdm=Bar):
        pass
""" + TAIL, before=LATE_HANDLER_HEAD, out=EXPECTED_OUT + "late handler complete\n"),
]
NEW_CASES += LATE_CASES


# A process's other edges.  Forked children: a child of os.fork() inherits
# iterators whose worker threads it does not have, and objects that the
# parent's other threads hold; it must neither wait on those threads nor
# call the parent's bar, its own calls must work, and it leaves through the
# normal exit.  Each script prints the child's status, then exits as the
# others do.
FORK_HEAD = """
import gc, os, sys, threading, time, warnings
# Forking with other threads running is what these scripts do on purpose.
warnings.filterwarnings("ignore", "This process", DeprecationWarning)
PARENT = os.getpid()
def fork_and_wait(child):
    sys.stdout.flush()
    pid = os.fork()
    if pid == 0:
        child()
        sys.stdout.flush()
        sys.exit(%d)
    wait_child(pid)
# Prints the child's exit status, or "child hung" after 10 s.
def wait_child(pid):
    deadline = time.monotonic() + 10
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            print("child", os.waitstatus_to_exitcode(status), flush=True)
            return
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            print("child hung", flush=True)
            return
        time.sleep(0.01)
# The first call forks, of any thread; the child's own calls do not.
forked = []
fork_lock = threading.Lock()
def fork_once():
    with fork_lock:
        if not forked:
            sys.stdout.flush()
            forked.append(os.fork())
bars = []
class Bar:
    def __init__(self, total):
        bars.append(self)
    def update(self, n):
        if os.getpid() != PARENT:
            print("the child called update", flush=True)
    def close(self):
        if os.getpid() != PARENT:
            print("the child called close", flush=True)
    def __del__(self):
        if os.getpid() != PARENT:
            print("the child ran __del__", flush=True)
words = [b"wd%%05d" %% i for i in range(700)]
""" % EXIT_STATUS
FORK_TAIL = """
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS


def _fork_case(name, body, child_out="", parent_out="", argv=()):
    return Case(name, FORK_HEAD + body + FORK_TAIL, argv=tuple(map(str, argv)),
                out=child_out + "child 3\n" + parent_out + "main exits\n")


FORK_INHERITED = """
cpu, action = int(sys.argv[1]), sys.argv[2]
it = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.0, cpu_count=cpu,
                                tqdm=Bar)
first = next(it)
def child():
    global it
    if action == "next":
        for _ in range(2):
            try:
                next(it)
            except RuntimeError as e:
                print("next:", e, flush=True)
    elif action == "del":
        del it
    elif action == "collect":
        # A cycle through the iterator: it holds its bar, the bar holds it.
        bars[0].it = it
        del it
        bars.clear()
        gc.collect()
    elif action.endswith("-check"):
        # Dropped (or collected in a cycle with its bar) with every other
        # reference of the child's: the bar is the parent's and stays as it
        # is, never freed or finalized here.  (The collector kills weak
        # references to a cycle it finds, so the bar is looked for among the
        # live objects.)
        if action == "collect-check":
            bars[0].it = it
        bars.clear()
        del it
        gc.collect()
        alive = any(type(o) is Bar for o in gc.get_objects())
        print("child: bar", "alive" if alive else "freed", flush=True)
fork_and_wait(child)
print("parent", "complete" if 1 + sum(1 for _ in it) == len(words) ** 2 else "short",
      flush=True)
"""
FORK_NEXT_OUT = ("next: cdist_above_threshold iterator: its worker threads do not exist "
                 "in a forked child\n") * 2
FORK_INHERITED_OUT = {"next": FORK_NEXT_OUT, "del-check": "child: bar alive\n",
                      "collect-check": "child: bar alive\n"}

FORK_DAEMON_ITERATING = """
cpu = int(sys.argv[1])
started = threading.Event()
def work():
    while True:
        try:
            for hit in tier.cdist_above_threshold(words, words, scorer=1, threshold=0.0,
                                                  cpu_count=cpu, tqdm=Bar):
                started.set()
        except RuntimeError as e:
            # The parent's exit cut it short.
            if "interpreter is exiting" not in str(e):
                raise
threading.Thread(target=work, daemon=True).start()
started.wait(60)
time.sleep(0.05)
fork_and_wait(lambda: None)
"""

FORK_OWN_CALLS = """
def calls():
    m = tier.cdist(words, words[:300], scorer=1, cpu_count=4)
    # Which of several hits tied at the k-th place stay depends on the workers.
    top = sorted(hit[0] for hit in tier.cdist_top_k(words, words, scorer=1, k=50, cpu_count=4))
    hits = sorted(tier.cdist_above_threshold(words, words, scorer=1, threshold=0.7,
                                             cpu_count=4))
    return m.tolist(), top, hits
expected = calls()
it = tier.cdist_above_threshold(words, words, scorer=1, threshold=0.0, cpu_count=4)
next(it)
def child():
    print("child", "same" if calls() == calls() == expected else "different", flush=True)
fork_and_wait(child)
"""

FORK_DAEMON_HOLDING = """
held = threading.Event()
def hold():
    results = [tier.needleman_wunsch_path(b"ACGT" * 5, b"AGT" * 5) for _ in range(3)]
    paths = [tier.smith_waterman_path_info(b"ACGT", b"AGT") for _ in range(3)]
    it = tier.cdist_above_threshold(words, words, scorer=1, threshold=0.5)
    next(it)
    held.set()
    time.sleep(3600)
threading.Thread(target=hold, daemon=True).start()
held.wait(60)
fork_and_wait(lambda: None)
"""

# The calling thread's own Python code (the bar's update) forks during a
# bulk call on several workers; in the child the call cannot go on.
FORK_IN_UPDATE = """
forked = []
class ForkingBar:
    def __init__(self, total):
        pass
    def update(self, n):
        if os.getpid() != PARENT:
            print("the child called update", flush=True)
        elif not forked:
            sys.stdout.flush()
            forked.append(os.fork())
    def close(self):
        if os.getpid() != PARENT:
            print("the child called close", flush=True)
%s
try:
    %s
except RuntimeError as e:
    if os.getpid() == PARENT:
        raise
    print("child:", e, flush=True)
    sys.exit(%d)
done, status = os.waitpid(forked[0], 0)
print("child", os.waitstatus_to_exitcode(status), flush=True)
"""

EDGE_CASES = [
    _fork_case(f"fork: live iterator, {cpu} workers, child {action}", FORK_INHERITED,
               FORK_INHERITED_OUT.get(action, ""), "parent complete\n", (cpu, action))
    for cpu, action in [(2, "exit"), (5, "exit"), (2, "next"), (5, "del"), (3, "collect"),
                        (4, "del-check"), (3, "collect-check")]
]
EDGE_CASES += [
    _fork_case(f"fork: daemon thread iterating, {cpu} workers", FORK_DAEMON_ITERATING,
               argv=(cpu,))
    for cpu in (2, 5)
]
EDGE_CASES += [
    _fork_case("fork: the child's own cdist, cdist_top_k and iterator", FORK_OWN_CALLS,
               "child same\n"),
    _fork_case("fork: daemon thread holding results", FORK_DAEMON_HOLDING),
]
EDGE_CASES += [
    Case(f"fork: in a bar's update during {fn}",
         FORK_HEAD + FORK_IN_UPDATE % (
             "", f"m = tier.{fn}(words, words, scorer=1, cpu_count=4, tqdm=ForkingBar{extra})",
             EXIT_STATUS) + FORK_TAIL,
         out=f"child: {fn}: the call's worker threads do not exist in a forked child\n"
             "child 3\nmain exits\n")
    for fn, extra in (("cdist", ""), ("cdist_top_k", ", k=5"))
]

# Reference cycles through path results: an element that refers back to its
# result, and a script's globals holding results over the script's objects.
TOKENS = """
class Tok:
    def __init__(self, c):
        self.c = c
    def __hash__(self):
        return hash(self.c)
    def __eq__(self, other):
        return self.c == other.c
"""
CYCLES = """
import gc, sys
made = freed = 0
class Counted(Tok):
    def __del__(self):
        global freed
        freed += 1
def resident_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / 2**20
calls = [(tier.needleman_wunsch_path, {}), (tier.smith_waterman_path, {}),
         (tier.needleman_wunsch_path, {"gap_open_score": -3, "gap_extend_score": -1}),
         (tier.smith_waterman_path, {"gap_open_score": -3, "gap_extend_score": -1})]
for i in range(30000):
    if i == 1000:
        gc.collect()
        start = resident_mb()
    fn, kwargs = calls[i %% 4]
    q = [Counted(c) for c in "ACGTACGTAC"]
    t = [Counted(c) for c in "ACGAACGTTC"]
    made += len(q) + len(t)
    q[0].result = fn(q, t, **kwargs)
del q, t
gc.collect()
grew = resident_mb() - start
print("freed", "all" if freed == made else f"{freed} of {made}")
print("memory", "flat" if grew < 8 else f"grew {grew:.0f} MB")
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS

GLOBAL_RESULTS = """
import sys
tokens_a = [Tok(c) for c in "ACGTTGCA"]
tokens_b = [Tok(c) for c in "ACGTGCA"]
r = tier.needleman_wunsch_path(tokens_a, tokens_b)
s = tier.smith_waterman_path(tokens_a, tokens_b, gap_open_score=-3, gap_extend_score=-1)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS

EDGE_CASES += [
    Case("cycles: 30000 path results referred to by their elements", TOKENS + CYCLES,
         bulk=False,
         out="freed all\nmemory flat\nmain exits\n"),
    Case("cycles: module-level path results over the script's objects",
         TOKENS + GLOBAL_RESULTS, bulk=False),
]

# Work cut short by the interpreter's exit: an exit handler that runs after
# the library's hook (registered before the module is loaded) gives up the
# lock, and a daemon thread runs on meanwhile.  Its iterators, ended by the
# hook or made after it, must raise RuntimeError rather than look complete.
SLEEPING_HANDLER = """
import atexit, time
atexit.register(time.sleep, 0.3)
"""
CUT_SHORT = HEAD + """
words = [b"w%04d" % i for i in range(400)] * 4
expected = sum(1 for _ in tier.cdist_above_threshold(words, words, scorer=1, threshold=0.9,
                                                     cpu_count=1))
def work():
    it = tier.cdist_above_threshold(words, words, scorer=1, threshold=0.9, cpu_count=1)
    started.set()
    try:
        got = sum(1 for _ in it)
    except RuntimeError:
        return
    if got != expected:
        print(f"short: {got} of {expected}", flush=True)
""" + TAIL
# A daemon thread that an exit handler starts, making path results (the
# handler runs after the tier is loaded, and finds it in the globals).
LATE_DAEMON_HANDLER = """
import atexit, threading, time
def start_late_daemon():
    def loop():
        while True:
            r = tier.needleman_wunsch_path(b"ACGTACGT", b"AGTACG")
            p = tier.smith_waterman_path_info(b"ACGTACGT", b"AGTACG")
    threading.Thread(target=loop, daemon=True).start()
    time.sleep(0.2)
atexit.register(start_late_daemon)
"""
EDGE_CASES += [
    Case("cut short: a daemon thread iterating while a late exit handler sleeps", CUT_SHORT,
         before=SLEEPING_HANDLER),
    Case("cut short: a daemon thread started by a late exit handler, path calls",
         "import sys\nprint('main exits', flush=True)\nsys.exit(%d)\n" % EXIT_STATUS,
         bulk=False, before=LATE_DAEMON_HANDLER),
]

# How an iteration ends when the exit comes after its last hit.  A bar's
# trailing progress events are no results: a complete iteration ends with
# StopIteration at exit and in a forked child, and only one with a hit or a
# pair missing is cut short.
END_BAR = """
class Bar:
    def __init__(self, total):
        self.total, self.done, self.closed = total, 0, 0
        bars.append(self)
    def update(self, n):
        self.done += n
    def close(self):
        self.closed += 1
bars = []
words = [b"w%04d" % i for i in range(330)]
cpu, bar = int(sys.argv[1]), Bar if sys.argv[2] == "bar" else None
n = sum(1 for _ in tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.9,
                                              cpu_count=cpu))
"""
# An exit handler registered before the module is loaded runs after the
# library's hook and asks the main thread's iterator for more.
LATE_NEXT_HEAD = """
import atexit
def late():
    try:
        print("late next:", next(it, "end"), flush=True)
    except RuntimeError as e:
        print("late next:", e, flush=True)
    for b in bars:
        print("bar:", "full" if b.done == b.total else "partial", "closed", b.closed, flush=True)
atexit.register(late)
"""
LATE_NEXT = """
import sys, time
""" + END_BAR + """
missing = int(sys.argv[3])
it = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.9, cpu_count=cpu,
                                tqdm=bar)
for _ in range(n - missing):
    next(it)
time.sleep(0.25)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS
# A daemon thread's loop holds the last hit when the exit begins, and asks
# for more once the library's hook has run.
HOLDING_LAST_HEAD = """
import atexit, threading
exit_began, daemon_done = threading.Event(), threading.Event()
def late():
    exit_began.set()
    daemon_done.wait(10)
atexit.register(late)
"""
HOLDING_LAST = """
import sys, threading, time
""" + END_BAR + """
holding = threading.Event()
def work():
    got = 0
    for hit in tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.9,
                                          cpu_count=cpu, tqdm=bar):
        got += 1
        if got == n:
            holding.set()
            exit_began.wait()
    print("daemon:", "complete" if got == n else f"{got} of {n}", flush=True)
    daemon_done.set()
threading.Thread(target=work, daemon=True).start()
holding.wait(60)
time.sleep(0.3)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS
CUT_SHORT_OUT = "cdist_above_threshold iterator: cut short because the interpreter is exiting"
EDGE_CASES += [
    Case(f"ended: every hit handed out, late next(), {cpu} workers, {bar}", LATE_NEXT,
         argv=(str(cpu), bar, "0"), before=LATE_NEXT_HEAD,
         out=EXPECTED_OUT + "late next: end\n" + ("bar: full closed 1\n" if bar == "bar" else ""))
    for cpu, bar in [(1, "bar"), (4, "bar"), (4, "none")]
]
# Every pair is scored and every hit out, but the workers have not yet
# counted themselves gone (held there by a test hook) when the exit begins.
LATE_LEAVING = LATE_NEXT.replace("for _ in range(n - missing):", """
tier._test_threshold_leave_delay(1500)
for _ in range(n - missing):""")
EDGE_CASES += [
    Case("ended: every hit handed out, workers still leaving, late next(), 4 workers, none",
         LATE_LEAVING, argv=("4", "none", "0"), before=LATE_NEXT_HEAD,
         out=EXPECTED_OUT + "late next: end\n"),
]
EDGE_CASES += [
    Case(f"ended: a daemon thread holding the last hit, {cpu} workers, {bar}", HOLDING_LAST,
         argv=(str(cpu), bar), before=HOLDING_LAST_HEAD, out=EXPECTED_OUT + "daemon: complete\n")
    for cpu, bar in [(1, "bar"), (4, "bar"), (4, "none")]
]
EDGE_CASES += [
    Case(f"cut short: a hit still waiting, late next(), {cpu} workers, {bar}", LATE_NEXT,
         argv=(str(cpu), bar, "1"), before=LATE_NEXT_HEAD,
         out=EXPECTED_OUT + f"late next: {CUT_SHORT_OUT}\n" +
             ("bar: partial closed 1\n" if bar == "bar" else ""))
    for cpu, bar in [(1, "bar"), (4, "none")]
]

# Every pair is scored and every hit out, but the workers are held between
# their last row's events and their next claim (a test hook) when the exit
# stops them: where a worker's loop stands says nothing of what was done.
CLAIM_HELD = "tier._test_threshold_claim_delay(1500)\n"
LATE_NEXT_CLAIM = LATE_NEXT.replace("for _ in range(n - missing):",
                                    CLAIM_HELD + "for _ in range(n - missing):")
HOLDING_LAST_CLAIM = HOLDING_LAST.replace("holding = threading.Event()",
                                          CLAIM_HELD + "holding = threading.Event()")
EDGE_CASES += [
    Case(f"ended: every hit handed out, workers held before a claim, late next(), {cpu} "
         f"workers, {bar}", LATE_NEXT_CLAIM, argv=(str(cpu), bar, "0"), before=LATE_NEXT_HEAD,
         out=EXPECTED_OUT + "late next: end\n" + ("bar: full closed 1\n" if bar == "bar" else ""))
    for cpu, bar in [(1, "bar"), (3, "none"), (8, "bar")]
]
EDGE_CASES += [
    Case(f"ended: a daemon thread holding the last hit, workers held before a claim, {cpu} "
         f"workers, {bar}", HOLDING_LAST_CLAIM, argv=(str(cpu), bar), before=HOLDING_LAST_HEAD,
         out=EXPECTED_OUT + "daemon: complete\n")
    for cpu, bar in [(1, "none"), (3, "bar"), (8, "none")]
]

# Several daemon threads drain one iterator; the main thread exits as soon
# as the last hit is handed out (with no hits: as soon as the bar is full).
# Whatever the threads hold when the exit begins, the iteration ends
# complete: every thread gets StopIteration, the hits are those of one
# thread's drain, the bar is full and closed once.
DRAINING_AT_EXIT_HEAD = """
import atexit
def late():
    for t in drainers:
        t.join(10)
    print("drained:", "complete" if sorted(handed) == expected and
          ends == ["StopIteration"] * len(drainers) else f"{len(handed)} hits, ends {ends}",
          flush=True)
    if shared.totals:
        print("bar:", "full" if sum(shared.updates) == shared.totals[0] else "short",
              "closed", len(shared.closes), flush=True)
atexit.register(late)
"""
DRAINING_AT_EXIT = """
import sys, threading, time
class SharedBar:
    # Appends are whole under the interpreter lock, whichever thread calls.
    def __init__(self):
        self.totals, self.updates, self.closes = [], [], []
    def __call__(self, total):
        self.totals.append(total)
        return self
    def update(self, n):
        self.updates.append(n)
    def close(self):
        self.closes.append(True)
cpu, n_threads, hits = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
words = [b"w%%04d" %% i for i in range(330)]
targets = words[:] if hits == "hits" else [b"x%%04d" %% i for i in range(330)]
expected = sorted(tier.cdist_above_threshold(words, targets, scorer=1, threshold=0.9))
shared = SharedBar()
it = tier.cdist_above_threshold(words, targets, scorer=1, threshold=0.9, cpu_count=cpu,
                                tqdm=shared)
handed, ends = [], []
def drain():
    try:
        for hit in it:
            handed.append(hit)
        ends.append("StopIteration")
    except RuntimeError as e:
        ends.append(str(e))
drainers = [threading.Thread(target=drain, daemon=True) for _ in range(n_threads)]
for t in drainers:
    t.start()
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    if len(handed) == len(expected) and (expected or sum(shared.updates) == shared.totals[0]):
        break
    time.sleep(0.0002)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS
EDGE_CASES += [
    Case(f"ended: {n} threads draining one iterator, {cpu} workers, {hits}, exit at the last",
         DRAINING_AT_EXIT, argv=(str(cpu), str(n), hits), before=DRAINING_AT_EXIT_HEAD,
         out=EXPECTED_OUT + "drained: complete\nbar: full closed 1\n")
    for cpu, n, hits in [(4, 2, "hits"), (3, 8, "hits"), (8, 4, "no hits"), (2, 3, "no hits")]
]

# A forked child asks iterators that ended in the parent (exhausted, or
# ended by a KeyboardInterrupt from the bar's update) and one still running.
FORK_ENDED = """
class Interrupting:
    def __init__(self, total):
        pass
    def update(self, n):
        if os.getpid() != PARENT:
            print("the child called update", flush=True)
        raise KeyboardInterrupt
    def close(self):
        if os.getpid() != PARENT:
            print("the child called close", flush=True)
done = tier.cdist_above_threshold(words[:60], words[:60], scorer=1, threshold=0.0,
                                  cpu_count=3, tqdm=Bar)
assert sum(1 for _ in done) == 3600
interrupted = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.0,
                                         cpu_count=3, tqdm=Interrupting)
try:
    for hit in interrupted:
        pass
except KeyboardInterrupt:
    pass
running = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.0, cpu_count=3,
                                     tqdm=Bar)
first = next(running)
def child():
    for name, it in (("exhausted", done), ("interrupted", interrupted), ("running", running)):
        for _ in range(2):
            try:
                next(it)
                print(name, "gave a hit", flush=True)
            except StopIteration:
                print(name, "StopIteration", flush=True)
            except RuntimeError as e:
                print(name, e, flush=True)
fork_and_wait(child)
print("parent", "complete" if 1 + sum(1 for _ in running) == len(words) ** 2 else "short",
      flush=True)
"""
FORK_ENDED_OUT = ("exhausted StopIteration\n" * 2 + "interrupted StopIteration\n" * 2 +
                  "running cdist_above_threshold iterator: its worker threads do not exist "
                  "in a forked child\n" * 2)

# A SIGALRM handler forks while the main thread iterates: the handler runs
# inside __next__ (its signal check) or where the loop jumps back (the loop
# body makes no call, so nowhere else), and either way the child's next
# step is a __next__ that must raise before it hands out anything.
FORK_IN_SIGNAL = """
import collections, signal
children = []
child_hits = None
def on_alarm(signum, frame):
    global child_hits
    if os.getpid() != PARENT or len(children) >= 40:
        return
    pid = os.fork()
    if pid == 0:
        child_hits = 0
    else:
        children.append(pid)
signal.signal(signal.SIGALRM, on_alarm)
it = tier.cdist_above_threshold(words, words * 2, scorer=1, threshold=0.0, cpu_count=3)
got = 0
signal.setitimer(signal.ITIMER_REAL, 0.003, 0.003)
try:
    for hit in it:
        if child_hits is None:
            got += 1
        else:
            child_hits += 1
except RuntimeError as e:
    if child_hits is None:
        raise
    os._exit(0 if child_hits == 0 and "forked child" in str(e) else 10 + min(child_hits, 50))
if child_hits is not None:
    os._exit(9)
signal.setitimer(signal.ITIMER_REAL, 0)
codes = collections.Counter(os.waitstatus_to_exitcode(os.waitpid(p, 0)[1]) for p in children)
print("children", "raised with 0 hits" if children and set(codes) == {0} else dict(codes),
      flush=True)
print("parent", "complete" if got == 2 * len(words) ** 2 else "short", flush=True)
"""
# A bar's update forks inside next(); the iterator stays in a global of the
# child, which must free what it holds and exit cleanly.  With `at-fork`,
# the script's fork callbacks call the library in the parent and the child.
FORK_IN_NEXT = FORK_IN_UPDATE % ("""
if len(sys.argv) > 1:
    def touch():
        tier.needleman_wunsch_path(b"ACGT", b"AGT")
        list(tier.cdist_above_threshold(words[:20], words[:20], scorer=1, threshold=0.9))
    os.register_at_fork(before=touch, after_in_parent=touch, after_in_child=touch)
it = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.9, cpu_count=3,
                                tqdm=ForkingBar)""", "got = sum(1 for _ in it)", EXIT_STATUS) + """
print("parent", "complete" if got == len(words) else "short", flush=True)
"""
FORK_IN_NEXT_OUT = ("child: cdist_above_threshold iterator: its worker threads do not exist "
                    "in a forked child\nchild 3\nparent complete\nmain exits\n")
EDGE_CASES += [
    Case(f"fork: in a bar's update inside next(), iterator in a global{extra}",
         FORK_HEAD + FORK_IN_NEXT + FORK_TAIL, argv=argv, out=FORK_IN_NEXT_OUT)
    for extra, argv in (("", ()), (", at-fork callbacks calling the library", ("at-fork",)))
]
# A bar's update forks while the exit's end gives it the last progress; the
# child goes on through its own exit with the iterator in a global.  The
# exit handler registered before the module is loaded reports the child.
FORK_AT_EXIT_HEAD = """
import atexit, gc, os, sys, warnings
warnings.filterwarnings("ignore", "This process", DeprecationWarning)
PARENT = os.getpid()
children = []
def report():
    if os.getpid() == PARENT:
        for pid in children:
            print("child", os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), flush=True)
atexit.register(report)
# After the library's exit hook the child keeps the iterator, drops it, or
# drops it in a cycle with its bar, and collects: the bar is the parent's
# and stays.
def child_leaves():
    global it
    if os.getpid() == PARENT:
        return
    if sys.argv[1] == "cycle":
        bar_refs[0]().it = it
    if sys.argv[1] != "keep":
        del it
    gc.collect()
    print("child: bar", "kept" if bar_refs[0]() is not None else "gone", flush=True)
atexit.register(child_leaves)
"""
FORK_AT_EXIT = """
import atexit, weakref
armed = []
bar_refs = []
class ForkingBar:
    def __init__(self, total):
        bar_refs.append(weakref.ref(self))
        if sys.argv[2] == "result":
            self.result = tier.needleman_wunsch_path(b"ACGT", b"AGT")
    def update(self, n):
        if os.getpid() != PARENT:
            print("the child called update", flush=True)
        elif armed and not children:
            sys.stdout.flush()
            pid = os.fork()
            if pid:
                children.append(pid)
    def close(self):
        if os.getpid() != PARENT:
            print("the child called close", flush=True)
    def __del__(self):
        if os.getpid() != PARENT:
            print("the child ran __del__", flush=True)
words = [b"w%%04d" %% i for i in range(330)]
it = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.9, cpu_count=3,
                                tqdm=ForkingBar)
# Every hit taken: the last row's progress is what the exit's end gives.
for _ in range(len(words)):
    next(it)
atexit.register(armed.append, True)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS
# What the child does with the iterator, and whether the bar holds a path
# result (a library object the child's exit must not report as leaked).
CHILD_LEAVES = [("keeps the iterator", "keep"), ("drops the iterator", "drop"),
                ("drops the iterator in a cycle", "cycle")]
BAR_HOLDS = [("", "none"), (", the bar holding a result", "result")]
EDGE_CASES += [
    Case(f"fork: in a bar's update at the exit's end, the child {what}{held}",
         FORK_AT_EXIT, argv=(what_arg, held_arg), before=FORK_AT_EXIT_HEAD,
         out=EXPECTED_OUT + "child: bar kept\nchild 3\n")
    for what, what_arg in CHILD_LEAVES for held, held_arg in BAR_HOLDS
]

# A bar's update forks inside next(), on the main thread or on one of two
# daemon threads draining one iterator; or its close forks at the end of
# the iteration (the child's iteration ends there too).  The child keeps the
# iterator, drops it, or drops it in a cycle with its bar, and collects:
# the bar is the parent's, so none of its methods and not its __del__ runs
# in the child, a weak reference to it stays alive, and the child's exit
# reports no leak (the bar may hold a path result).  A daemon thread's child
# has no main thread to exit through, so it leaves with os._exit.
FORK_LEAVES = """
import weakref
where, what, held = sys.argv[1:4]
bar_refs = []
class ForkingBar:
    def __init__(self, total):
        bar_refs.append(weakref.ref(self))
        if held == "result":
            self.result = tier.needleman_wunsch_path(b"ACGT", b"AGT")
    def update(self, n):
        if os.getpid() != PARENT:
            print("the child called update", flush=True)
        elif where != "close":
            fork_once()
    def close(self):
        if os.getpid() != PARENT:
            print("the child called close", flush=True)
        elif where == "close":
            fork_once()
    def __del__(self):
        if os.getpid() != PARENT:
            print("the child ran __del__", flush=True)
it = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.9, cpu_count=3,
                                tqdm=ForkingBar)
got = []
def drain():
    try:
        for hit in it:
            got.append(hit)
    except RuntimeError as e:
        if os.getpid() == PARENT:
            raise
        print("child:", e, flush=True)
def leave():
    global it
    if what == "cycle":
        bar_refs[0]().it = it
    if what != "keep":
        del it
    gc.collect()
    print("child: bar", "kept" if bar_refs[0]() is not None else "gone", flush=True)
if where != "daemon":
    drain()
    if os.getpid() != PARENT:
        leave()
        sys.exit(%d)
else:
    def worker():
        drain()
        if os.getpid() != PARENT:
            leave()
            sys.stdout.flush()
            os._exit(%d)
    threads = [threading.Thread(target=worker, daemon=True) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
done, status = os.waitpid(forked[0], 0)
print("child", os.waitstatus_to_exitcode(status), flush=True)
print("parent", "complete" if len(got) == len(words) else "short", flush=True)
""" % (EXIT_STATUS, EXIT_STATUS)
FORK_LEAVES_OUT = FORK_IN_NEXT_OUT.replace("child 3\n", "child: bar kept\nchild 3\n")
EDGE_CASES += [
    Case(f"fork: in a bar's {call} on {where}, the child {what}{held}",
         FORK_HEAD + FORK_LEAVES + FORK_TAIL, argv=(where_arg, what_arg, held_arg),
         out=FORK_LEAVES_OUT if where_arg != "close" else
         FORK_LEAVES_OUT[FORK_LEAVES_OUT.index("\n") + 1:])
    for call, where, where_arg in (("update inside next()", "the main thread", "main"),
                                   ("update inside next()", "one of two daemon threads",
                                    "daemon"),
                                   ("close at the iteration's end", "the main thread", "close"))
    for what, what_arg in CHILD_LEAVES for held, held_arg in BAR_HOLDS
]
# Another thread draws a tqdm bar to a slow sink, so that it holds tqdm's
# locks most of the time; afterwards the parent must take them in time.
TQDM_DRAWER = """
import io
from tqdm import tqdm
writing = threading.Event()
stop_drawing = threading.Event()
class SlowSink:
    def write(self, text):
        writing.set()
        time.sleep(0.2)
    def flush(self):
        pass
def draw():
    with tqdm(total=10 ** 9, file=SlowSink(), mininterval=0, miniters=1) as other:
        while not stop_drawing.is_set():
            other.update()
def start_drawing():
    drawer = threading.Thread(target=draw, daemon=True)
    drawer.start()
    writing.wait(60)
    return drawer
def take_tqdm_locks():
    locks = tqdm.get_lock().locks
    free = all(lock.acquire(timeout=5) for lock in locks)
    print("parent: tqdm lock", "free" if free else "stuck", flush=True)
    if not free:
        os._exit(4)
    for lock in reversed(locks):
        lock.release()
"""
# Another thread draws a tqdm bar to a slow sink when the main thread forks
# with a live iterator whose tqdm bar only the iterator refers to: that
# thread holds tqdm's locks (one of them shared with the parent), which no
# thread of the child will ever let go.  The child exits, calls next(),
# drops the iterator or drops it in a cycle with its bar, and collects; it
# must exit in time, and leave the parent free to take tqdm's lock.
FORK_TQDM = TQDM_DRAWER + """
import weakref
action = sys.argv[1]
made = []
def quiet_bar(total):
    made.append(tqdm(total=total, file=io.StringIO(), mininterval=0))
    return made[-1]
it = tier.cdist_above_threshold(words, words[:], scorer=1, threshold=0.0, cpu_count=3,
                                tqdm=quiet_bar)
first = next(it)
bar_ref = weakref.ref(made.pop())
drawer = start_drawing()
def child():
    global it
    if action == "next":
        try:
            next(it)
        except RuntimeError as e:
            print("next:", e, flush=True)
    if action == "cycle":
        bar_ref().it = it
    if action in ("del", "cycle"):
        del it
        gc.collect()
fork_and_wait(child)
stop_drawing.set()
drawer.join(60)
take_tqdm_locks()
print("parent", "complete" if 1 + sum(1 for _ in it) == len(words) ** 2 else "short",
      flush=True)
"""
EDGE_CASES += [
    _fork_case(f"fork: another thread drawing a tqdm bar, the child {what}", FORK_TQDM,
               FORK_NEXT_OUT[:FORK_NEXT_OUT.index("\n") + 1] if arg == "next" else "",
               "parent: tqdm lock free\nparent complete\n", (arg,))
    for what, arg in (("exits", "exit"), ("calls next()", "next"),
                      ("drops the iterator", "del"), ("drops it in a cycle", "cycle"))
]
# The call's own Python code forks before its workers start: the bar's
# factory, or the generator giving the queries or the targets.  The child's
# call is its own, with workers of its own, and gives every hit there, also
# where the child runs its exit functions right after the fork, while the
# call's State is still being made.
FORK_BEFORE_WORKERS = """
import atexit
where, exit_functions = sys.argv[1], sys.argv[2] == "exit-functions"
def fork_here():
    fork_once()
    if exit_functions and os.getpid() != PARENT:
        atexit._run_exitfuncs()
class ForkingFactory:
    def __init__(self, total):
        if where == "factory":
            fork_here()
    def update(self, n):
        pass
    def close(self):
        pass
def items(kind):
    if where == kind:
        fork_here()
    yield from words
hits = sum(1 for _ in tier.cdist_above_threshold(items("queries"), items("targets"), scorer=1,
                                                 threshold=0.9, cpu_count=3,
                                                 tqdm=ForkingFactory))
if os.getpid() != PARENT:
    print("child", "complete" if hits == len(words) else "short", flush=True)
    sys.exit(%d)
done, status = os.waitpid(forked[0], 0)
print("child", os.waitstatus_to_exitcode(status), flush=True)
print("parent", "complete" if hits == len(words) else "short", flush=True)
""" % EXIT_STATUS
EDGE_CASES += [
    Case(f"fork: in the {where} of a call before its workers start{then}, "
         "the child's call complete",
         FORK_HEAD + FORK_BEFORE_WORKERS + FORK_TAIL, argv=(arg, then_arg),
         out="child complete\nchild 3\nparent complete\nmain exits\n")
    for where, arg in (("bar's factory", "factory"), ("query generator", "queries"),
                       ("target generator", "targets"))
    for then, then_arg in (("", "-"), (", exit functions run in the child", "exit-functions"))
]
# The calling thread's own Python code forks while `cdist` or `cdist_top_k`
# runs on several workers: the bar's update (a recording bar, or a quiet
# tqdm bar while another thread draws one to a slow sink and so holds
# tqdm's locks, one of them shared with the parent), or a SIGALRM handler
# run by the call's signal check (the bar's update and close are bound
# built-ins there, so no Python code runs anywhere else).  The queries come
# from a generator, so the call's snapshot holds the only references to
# them.  In the child the call raises; the bar and the queries are the
# parent's: none of the bar's methods nor any finalizer runs there, both
# stay alive, the child's own call right after gives every value, and its
# exit is quiet.  The parent's call gives every value; with tqdm it then
# takes tqdm's locks within 5 s.  A fork in the bar's close, once the
# workers are done, leaves the child the whole result, and the same rule
# for the bar and the queries.
FORK_BULK_CALL = TQDM_DRAWER + """
import signal, weakref
fn, cpu, how = sys.argv[1], int(sys.argv[2]), sys.argv[3]
freed = []
class Word(str):
    def __del__(self):
        if os.getpid() != PARENT and not freed:
            freed.append(True)
            print("the child freed a query", flush=True)
query_refs = []
def queries():
    for w in words:
        word = Word(w.decode())
        query_refs.append(weakref.ref(word))
        yield word
# Targets unlike the queries, so cdist_top_k prunes no pair.
targets = [b"tg%%05d" %% i for i in range(700 * (6 if how == "signal" else 1))]
scorer = 11 if how == "signal" else 1
def run(bar=None, query_list=words):
    if fn == "cdist":
        return getattr(tier, fn)(query_list, targets, scorer=scorer, cpu_count=cpu,
                                 tqdm=bar).tolist()
    # Which of several hits tied at the k-th place stay depends on the workers.
    return sorted(hit[0] for hit in tier.cdist_top_k(query_list, targets, scorer=scorer, k=5,
                                                     cpu_count=cpu, tqdm=bar))
expected = run()
# The child's own call: a part of the same work.
def own_call():
    return run(query_list=words[:50])
own_expected = own_call()
bar_refs = []
at_fork = []
if how == "tqdm":
    class ForkingTqdm(tqdm):
        def update(self, n=1):
            shown = super().update(n)
            if os.getpid() == PARENT:
                fork_once()
                stop_drawing.set()
            return shown
    def make_bar(total):
        bar = ForkingTqdm(total=total, file=io.StringIO(), mininterval=3600)
        bar_refs.append(weakref.ref(bar))
        return bar
    drawer = start_drawing()
else:
    class RecordingBar:
        def __init__(self, total):
            bar_refs.append(weakref.ref(self))
            self.seen = []
            if how == "signal":
                self.update = self.seen.append
                self.close = self.seen.clear
        def update(self, n):
            self.record("update", n)
        def close(self):
            self.record("close", None)
        def record(self, method, n):
            if os.getpid() != PARENT:
                print("the child called", method, flush=True)
                return
            self.seen.append(n)
            if method == how and not forked:
                at_fork.append(len(self.seen))
                fork_once()
        def __del__(self):
            if os.getpid() != PARENT:
                print("the child ran __del__", flush=True)
    make_bar = RecordingBar
    if how == "signal":
        def on_alarm(signum, frame):
            # Once the workers run: the bar has had a row's progress.
            if os.getpid() == PARENT and not forked and bar_refs and bar_refs[0]().seen:
                signal.setitimer(signal.ITIMER_REAL, 0)
                at_fork.append(len(bar_refs[0]().seen))
                fork_once()
        signal.signal(signal.SIGALRM, on_alarm)
        signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
def child_checks():
    print("child: own call", "complete" if own_call() == own_expected else "wrong",
          flush=True)
    bar = bar_refs[0]()
    print("child: bar", "untouched" if bar is not None and len(bar.seen) == at_fork[0]
          else "touched", flush=True)
    del bar
    gc.collect()
    print("child: queries", "kept" if all(r() is not None for r in query_refs) else "freed",
          flush=True)
try:
    got = run(make_bar, queries())
except RuntimeError as e:
    if os.getpid() == PARENT:
        raise
    print("child:", e, flush=True)
    if how != "tqdm":
        child_checks()
    sys.exit(%d)
if os.getpid() != PARENT:
    # The bar's close forked: the workers had finished, so the child's call
    # has every value.
    print("child: the call", "complete" if got == expected else "wrong", flush=True)
    child_checks()
    sys.exit(%d)
if not forked:
    print("parent: the call never forked", flush=True)
    os._exit(5)
wait_child(forked[0])
if how == "tqdm":
    drawer.join(10)
    take_tqdm_locks()
print("parent", "complete" if got == expected else "wrong", flush=True)
""" % (EXIT_STATUS, EXIT_STATUS)


def _bulk_fork_out(fn, how):
    child = f"child: {fn}: the call's worker threads do not exist in a forked child\n"
    if how == "close":
        child = "child: the call complete\n"
    if how != "tqdm":
        child += "child: own call complete\nchild: bar untouched\nchild: queries kept\n"
    parent = "parent: tqdm lock free\n" if how == "tqdm" else ""
    return child + "child 3\n" + parent + "parent complete\nmain exits\n"


EDGE_CASES += [
    Case(f"fork: {what} during {fn} on {cpu} workers, the child keeps the parent's bar",
         FORK_HEAD + FORK_BULK_CALL + FORK_TAIL, argv=(fn, str(cpu), how),
         out=_bulk_fork_out(fn, how))
    for fn in ("cdist", "cdist_top_k") for cpu in (2, 4)
    for what, how in (("a recording bar's update forking", "update"),
                      ("a tqdm bar's update forking while another thread draws",
                       "tqdm"),
                      ("a signal handler forking", "signal"),
                      ("a recording bar's close forking", "close"))
]
EDGE_CASES += [
    _fork_case("fork: ended iterators and a running one in the child", FORK_ENDED,
               FORK_ENDED_OUT, "parent complete\n"),
    Case("fork: a signal handler forking inside next()", FORK_HEAD + FORK_IN_SIGNAL + FORK_TAIL,
         out="children raised with 0 hits\nparent complete\nmain exits\n"),
]

# A script's audit hook refuses new hooks from its first exit handler on;
# an exit handler after the library's hook starts a daemon thread that holds
# path results.  The library's watch of thread starts, put in when the exit
# begins, is refused then: the leak report stays silent all the same.
REFUSING_AUDIT_HOOK = """
import sys
refusing = []
def refuse_new_hooks(event, args):
    if refusing and event == "sys.addaudithook":
        raise RuntimeError("no new audit hooks")
sys.addaudithook(refuse_new_hooks)
"""
EDGE_CASES += [
    Case("exit watch: audit hooks refused from the first exit handler on, late daemon",
         "import atexit, sys\natexit.register(refusing.append, True)\n"
         "print('main exits', flush=True)\nsys.exit(%d)\n" % EXIT_STATUS,
         bulk=False, before=REFUSING_AUDIT_HOOK + LATE_DAEMON_HANDLER),
]

ALL_CASES = BULK_CASES + NEW_CASES + EDGE_CASES


def has_bulk(module):
    """Whether `module` runs the bulk comparisons (`_tierd` has stubs that
    refuse them)."""
    return "cdist" in vars(module) and not module.__name__.endswith("_tierd")


def cases_for(module, cases=NEW_CASES):
    return [c for c in cases if has_bulk(module) or not c.bulk]


def script_of(module, case):
    """The child script of `case` bound to `module`."""
    from conftest import child_script
    return case.before + child_script(module, case.body)


def start(script, case):
    """The child of `case`, `script` being its body bound to a tier, in a
    process group of its own (with whatever it forks)."""
    return subprocess.Popen([sys.executable, "-c", script, *case.argv],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)


def outcome(proc, case, timeout=TIMEOUT):
    """(kind, returncode, stdout, stderr) of the started child of `case`,
    waited for up to `timeout` seconds; kind is "ok", "hang", "wrong status"
    or "wrong output", and a quiet case's run that wrote on stderr is
    "stderr" unless something worse."""
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        # A forked child still running would keep the pipes open.
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return "hang", None, out, err
    if proc.returncode != EXIT_STATUS:
        return "wrong status", proc.returncode, out, err
    if out != case.out:
        return "wrong output", proc.returncode, out, err
    return ("stderr" if err and case.quiet else "ok"), proc.returncode, out, err


def run_all(module, cases, rounds, jobs, timeout=TIMEOUT):
    """(case, (kind, returncode, stdout, stderr)) of every case run `rounds`
    times, at most `jobs` children at once, each given `timeout` seconds
    from its own start (so a loaded machine does not count as a hang); the
    cases to be run alone come after the others, one at a time."""
    import concurrent.futures

    def run(case):
        return case, outcome(start(script_of(module, case), case), case, timeout)

    runs = [c for _ in range(rounds) for c in cases]
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        together = list(pool.map(run, [c for c in runs if not c.alone]))
    return together + [run(c) for c in runs if c.alone]


def status_name(returncode):
    if returncode is not None and returncode < 0:
        try:
            return signal.Signals(-returncode).name
        except ValueError:
            return f"signal {-returncode}"
    return f"status {returncode}"


def _first_line(err):
    lines = [line for line in err.splitlines() if line.strip()]
    return lines[0][:100] if lines else ""


def main(argv=None):
    import argparse
    import os
    import pathlib

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tier",
                        help="tier module: _tiera, quorvan._tierc, ... (the one the tests run; "
                        "default: the one that `import quorvan` loads here)")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--timeout", type=float, default=TIMEOUT)
    # Four children per processor this process may run on (a taskset or a
    # container's CPU set counts, not the whole machine).
    processors = os.process_cpu_count() or 1
    parser.add_argument("--jobs", type=int, default=4 * processors,
                        help="children running at once (default: 4 per processor)")
    parser.add_argument("--dry-run", action="store_true",
                        help="print the plan line and stop before running anything")
    parser.add_argument("-k", dest="select", default="",
                        help="only the cases whose name holds this text")
    args = parser.parse_args(argv)

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    import conftest

    if args.tier is None:
        import quorvan
        args.tier = quorvan.backend_name
    name = args.tier.rsplit(".", 1)[-1]
    module = conftest.BUILT.get(name)
    if module is None:
        parser.error(f"no built tier {name}; built: {', '.join(sorted(conftest.BUILT))}")
    reason = conftest.probe(module)
    if reason is not None:
        parser.error(f"{name} does not run here: {reason}")
    cases = [c for c in cases_for(module, ALL_CASES) if args.select in c.name]
    print(f"{name}: {len(cases)} cases x {args.rounds} rounds, {args.jobs} at once "
          f"({processors} processors this process may use)", flush=True)
    if args.dry_run:
        return 0

    counts = {c.name: collections.Counter() for c in cases}
    samples = {c.name: collections.Counter() for c in cases}
    for case, (kind, rc, out, err) in run_all(module, cases, args.rounds, args.jobs,
                                              args.timeout):
        tally = counts[case.name]
        tally[kind] += 1
        if kind == "wrong status":
            tally[status_name(rc)] += 1
        if err:
            tally["any stderr"] += 1
            samples[case.name][_first_line(err)] += 1

    width = max(len(c.name) for c in cases)
    print(f"{name}, {args.rounds} rounds, timeout {args.timeout:g} s")
    print(f"{'case':<{width}}  {'ok':>4} {'status':>6} {'hang':>4} {'stderr':>6}  details")
    failed = 0
    for case in cases:
        t = counts[case.name]
        failed += args.rounds - t["ok"]
        details = [f"{k} {v}" for k, v in sorted(t.items())
                   if k not in ("ok", "wrong status", "hang", "any stderr", "stderr")]
        details += [f"{v}x {line!r}" for line, v in samples[case.name].most_common(2)]
        print(f"{case.name:<{width}}  {t['ok']:>4} {t['wrong status']:>6} {t['hang']:>4} "
              f"{t['any stderr']:>6}  {'; '.join(details)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
