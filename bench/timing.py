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


def per_pair(fn, pairs, min_seconds=0.3):
    """Seconds per call of fn(a, b), averaged over every (a, b) in pairs."""

    def run():
        for a, b in pairs:
            fn(a, b)

    return timed(run, min_seconds) / len(pairs)


def runnable_tiers():
    """(name, module) of every built tier whose processor check passes, best
    first."""
    import importlib

    import quorvan

    found = []
    for name, probe in quorvan._TIERS:
        try:
            module = importlib.import_module(f"quorvan.{name}")
            if probe is not None:
                probe(module)
        except (ImportError, RuntimeError):
            continue
        found.append((name, module))
    return found
