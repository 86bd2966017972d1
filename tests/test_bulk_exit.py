"""Native calls running in a daemon thread when the main thread returns.

CPython 3.13 ends such a thread with a forced unwind when it wants the
interpreter lock back during finalization; through the native frames of a
bulk call that aborted the process (SIGABRT).  Each script here returns from
the main thread while the call runs and must exit with its own status and
its whole output, and nothing on stderr.  The scripts are in
tests/exit_scripts.py, which also runs them many times outside pytest."""

import os
import subprocess
import sys

import pytest

from conftest import child_script
from exit_scripts import BULK_ARGS, BULK_SCRIPT, EXIT_STATUS, EXPECTED_OUT
from exit_scripts import cases_for, has_bulk, run_all

SCRIPT = BULK_SCRIPT
CASES = BULK_ARGS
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
        # Without a bar, nothing at all on stderr either.
        if proc.returncode != EXIT_STATUS or out != "main exits\n" or (
                case[2] == "none" and err):
            failed.append((case, proc.returncode, out, err[-300:]))
    assert not failed


@pytest.mark.child_process
def test_daemon_thread_in_python_code_of_a_call_at_exit(tier):
    """Generator targets, elements' `__eq__`, bars' methods and `__del__`:
    Python code that a call runs, where the thread takes the lock back."""
    pytest.importorskip("tqdm")
    # A few children at a time per processor: each sleeps most of its run,
    # and each has its own time limit, so a loaded machine is not a hang.
    jobs = 4 * len(os.sched_getaffinity(0))
    failed = [(case.name, kind, code, out, err[-300:])
              for case, (kind, code, out, err) in run_all(tier, cases_for(tier), ROUNDS, jobs,
                                                          timeout=120)
              if kind != "ok"]
    assert not failed


LEAK_SCRIPT = """
import ctypes
leaked = tier.%s
ctypes.pythonapi.Py_IncRef(ctypes.py_object(leaked))
print("main exits", flush=True)
"""

LEAKS = [("alignment result", 'needleman_wunsch_path(b"ACGT", b"AGT")', False),
         ("threshold iterator",
          'cdist_above_threshold([b"ab"], [b"ab"], scorer=1, threshold=0.5)', True)]


@pytest.mark.child_process
@pytest.mark.parametrize("call, bulk", [leak[1:] for leak in LEAKS],
                         ids=[leak[0] for leak in LEAKS])
def test_a_real_leak_is_still_reported(tier, call, bulk):
    # With no other thread in the process, the binding layer's report of a
    # leaked instance at exit must not be silenced.
    if bulk and not has_bulk(tier):
        pytest.skip("no bulk comparisons in this build")
    proc = subprocess.run([sys.executable, "-c", child_script(tier, LEAK_SCRIPT % call)],
                          capture_output=True, text=True, timeout=60)
    assert (proc.returncode, proc.stdout) == (0, EXPECTED_OUT)
    assert "nanobind: leaked" in proc.stderr
