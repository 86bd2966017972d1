"""Shared helpers of the benchmark scripts."""

import pathlib
import sys
import time

# The scripts compare against the plain dynamic programs of the tests.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))


def timed(fn, min_seconds=0.3):
    """Seconds per call of fn, averaged over at least min_seconds."""
    calls, start = 0, time.perf_counter()
    while True:
        fn()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / calls
