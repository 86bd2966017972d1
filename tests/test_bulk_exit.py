"""Native calls running in a daemon thread when the main thread returns.

CPython 3.13 ends such a thread with a forced unwind when it wants the
interpreter lock back during finalization; through the native frames of a
bulk call that aborted the process (SIGABRT).  Each script here returns from
the main thread while the call runs and must exit with its own status and
its whole output."""

import subprocess
import sys

import pytest

from conftest import child_script

EXIT_STATUS = 3

SCRIPT = """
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

CASES = [(how, cpu, bar) for how in ("cdist", "top_k", "iterator")
         for cpu in (1, 4) for bar in ("none", "tqdm")]
CASES += [("global iterator", 4, "tqdm"), ("global iterator", 1, "none"),
          ("one query, many targets", 1, "none")]
ROUNDS = 2


@pytest.mark.child_process
def test_daemon_thread_in_a_call_at_exit(tier):
    pytest.importorskip("tqdm")
    if "cdist" not in vars(tier) or tier.__name__.endswith("_tierd"):
        pytest.skip("no bulk comparisons in this build")
    script = child_script(tier, SCRIPT)
    # Started together: each spends most of its time asleep.
    runs = [(case, subprocess.Popen([sys.executable, "-c", script, case[0], str(case[1]),
                                     case[2]], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True))
            for _ in range(ROUNDS) for case in CASES]
    failed = []
    for case, proc in runs:
        out, err = proc.communicate(timeout=300)
        if proc.returncode != EXIT_STATUS or out != "main exits\n":
            failed.append((case, proc.returncode, out, err[-300:]))
    assert not failed
