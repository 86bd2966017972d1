"""Shared timing helpers of the bench scripts."""

import json
import os
import subprocess
import sys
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


def worker_run(script, pythonpath):
    """The JSON that `script --worker` prints, run in a fresh interpreter
    with `pythonpath` first on its module path (None: this build)."""
    env = dict(os.environ)
    if pythonpath:
        env["PYTHONPATH"] = pythonpath
    else:
        env.pop("PYTHONPATH", None)
    out = subprocess.run([sys.executable, script, "--worker"], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)


def fastest(runs):
    """The least seconds of each (tier, label) over several runs, each a
    {tier: {label: seconds}}."""
    best = {}
    for run in runs:
        for tier, rows in run.items():
            for label, secs in rows.items():
                mine = best.setdefault(tier, {})
                mine[label] = min(secs, mine.get(label, secs))
    return best
