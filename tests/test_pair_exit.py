"""Single-pair and one-to-many calls running in a daemon thread when the main
thread returns.

The thread is ended while Python code that the call runs wants the
interpreter lock back: a generator of targets, or an element's __eq__.  The
process must exit with the main thread's status and its whole output."""

import subprocess
import sys

import pytest

from conftest import child_script

EXIT_STATUS = 3

SCRIPT = """
import sys, threading, time
how = sys.argv[1]
names = [b"name%%06d" %% i for i in range(100_000)]
class Slow:
    __slots__ = ("v",)
    def __init__(self, v):
        self.v = v
    def __eq__(self, other):
        time.sleep(0.0001)
        return isinstance(other, Slow) and self.v == other.v
    def __hash__(self):
        return hash(self.v)
a = [Slow(i %% 7) for i in range(40)]
b = [Slow(i %% 5) for i in range(40)]
calls = {
    "levenshtein_scores": lambda: tier.levenshtein_scores(b"name000001", (s for s in names)),
    "levenshtein_top_k": lambda: tier.levenshtein_top_k(b"name000001", (s for s in names)),
    "jaro_winkler_similarities":
        lambda: tier.jaro_winkler_similarities(b"name000001", (s for s in names)),
    "extract": lambda: tier.extract(b"name000001", (s for s in names), scorer=0, k=5),
    "levenshtein_score": lambda: tier.levenshtein_score(a, b),
    "indel_scores": lambda: tier.indel_scores(a, [b, b]),
    "levenshtein_score of generators":
        lambda: tier.levenshtein_score((Slow(i %% 7) for i in range(40)),
                                       (Slow(i %% 5) for i in range(40))),
}
started = threading.Event()
def work():
    started.set()
    while True:
        calls[how]()
threading.Thread(target=work, daemon=True).start()
started.wait(60)
time.sleep(0.2)
print("main exits", flush=True)
sys.exit(%d)
""" % EXIT_STATUS

CASES = ["levenshtein_scores", "levenshtein_top_k", "jaro_winkler_similarities", "extract",
         "levenshtein_score", "indel_scores", "levenshtein_score of generators"]
ROUNDS = 2


@pytest.mark.child_process
def test_daemon_thread_in_a_pair_call_at_exit(tier):
    if "extract" not in vars(tier):
        pytest.skip("no extract in this build")
    script = child_script(tier, SCRIPT)
    # Started together: each spends most of its time asleep.
    runs = [(case, subprocess.Popen([sys.executable, "-c", script, case],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
            for _ in range(ROUNDS) for case in CASES]
    failed = []
    for case, proc in runs:
        out, err = proc.communicate(timeout=300)
        if proc.returncode != EXIT_STATUS or out != "main exits\n" or err:
            failed.append((case, proc.returncode, out, err[-300:]))
    assert not failed
