"""Shared timing helper of the bench scripts."""

import time


def timed(fn, min_seconds=0.3):
    """Seconds per call of fn, averaged over at least min_seconds."""
    calls, start = 0, time.perf_counter()
    while True:
        fn()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= min_seconds:
            return elapsed / calls
