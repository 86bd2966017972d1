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


def side_by_side(script):
    """(rounds, new, baseline) of `script`'s worker: this build and, with
    "--baseline DIR" on the command line, the build in DIR, taking turns
    for "--rounds N" rounds (3), so that a change in the machine's load
    reaches both alike; each keeps its fastest times (baseline {} without
    DIR)."""
    argv = sys.argv
    baseline = argv[argv.index("--baseline") + 1] if "--baseline" in argv else None
    rounds = int(argv[argv.index("--rounds") + 1]) if "--rounds" in argv else 3
    new_runs, old_runs = [], []
    for _ in range(rounds):
        if baseline:
            old_runs.append(worker_run(script, baseline))
        new_runs.append(worker_run(script, None))
    return rounds, fastest(new_runs), fastest(old_runs)


def print_side_by_side(new, old, label, width, unit, scale, spec):
    """The table of side_by_side's times, a row per tier and label: this
    build's time and, where the baseline ran, its time and baseline / new;
    times in `unit` (seconds x `scale`, formatted with `spec`, e.g. ">8.0f")."""
    cell = int(spec.lstrip(">").split(".")[0])
    print(f"{'tier':>6} {label:>{width}} {'new ' + unit:>{cell}} {'base ' + unit:>{cell}} "
          f"{'ratio':>7}")
    for tier, rows in new.items():
        for name, secs in rows.items():
            base = old.get(tier, {}).get(name)
            shown = (f"{base * scale:{spec}} {base / secs:>6.2f}x" if base
                     else f"{'-':>{cell}} {'-':>7}")
            print(f"{tier:>6} {name:>{width}} {secs * scale:{spec}} {shown}")
