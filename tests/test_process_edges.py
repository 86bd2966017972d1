"""A process's other edges: children of os.fork() that inherit live
iterators and objects of threads they do not have, reference cycles through
path results, and iterators cut short by the interpreter's exit.  Each
script (tests/exit_scripts.py, EDGE_CASES) must exit with its own status and
its whole output, within its time limit and with nothing on stderr; the
runner there also repeats them outside pytest."""

import os

import pytest

from exit_scripts import EDGE_CASES, cases_for, run_all

ROUNDS = 2
GROUPS = ["fork", "cycles", "cut short", "ended", "exit watch"]


@pytest.mark.child_process
@pytest.mark.parametrize("group", GROUPS)
def test_process_edge_scripts(tier, group):
    cases = [c for c in cases_for(tier, EDGE_CASES) if c.name.startswith(group + ":")]
    if not cases:
        pytest.skip("no bulk comparisons in this build")
    jobs = 2 * len(os.sched_getaffinity(0))
    failed = [(case.name, kind, code, out[-300:], err[-300:])
              for case, (kind, code, out, err) in run_all(tier, cases, ROUNDS, jobs,
                                                          timeout=120)
              if kind != "ok"]
    assert not failed
