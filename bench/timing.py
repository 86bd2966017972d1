"""Shared timing helpers of the bench scripts."""

import glob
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


def processors():
    """The processors this process may run on (a `taskset` or a container's
    CPU set counts, the machine's other processors do not)."""
    return os.process_cpu_count() or 1


def worker_counts(most=None):
    """1, 2, 4, ... below `most` (processors()), then `most` itself."""
    most = most or processors()
    counts, n = [], 1
    while n < most:
        counts.append(n)
        n *= 2
    return counts + [most]


def side_env(pythonpath):
    """The environment of a measuring child: `pythonpath` first on its
    module path, or none at all for this build (so that a PYTHONPATH in the
    caller's shell cannot slip another build in)."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    if pythonpath:
        env["PYTHONPATH"] = pythonpath
    return env


FIND_PACKAGE = """
import importlib.util, os
spec = importlib.util.find_spec("quorvan")
where = spec.submodule_search_locations if spec else None
print(os.path.abspath(where[0]) if where else "")
"""


def package_dir(pythonpath, real=True):
    """The path of the quorvan package that a child with side_env
    (pythonpath) imports, its real path unless `real` is false ("" when it
    finds none); found without importing it, so that a build this
    processor cannot load is still found."""
    done = subprocess.run([sys.executable, "-c", FIND_PACKAGE], env=side_env(pythonpath),
                          capture_output=True, text=True, check=True, cwd="/")
    found = done.stdout.strip()
    return os.path.realpath(found) if found and real else found


def load_baseline(path):
    """`path` checked to hold another installed build of quorvan (None
    stays None: no comparison).  Anything else ends the bench with a
    message and status 1 before it measures: a comparison whose "baseline"
    side quietly imports this same build would report ratios of one build
    against itself."""
    if path is None:
        return None
    if not os.path.isdir(path):
        sys.exit(f"--baseline {path}: no such directory")
    # The package a child with PYTHONPATH=path imports must be the one in
    # path (not one further down the module path), and must resolve to
    # other files than this build's: a link to this build is this build.
    found = package_dir(path, real=False)
    if not found or os.path.realpath(os.path.dirname(found)) != os.path.realpath(path):
        sys.exit(f"--baseline {path}: no quorvan package in {path}")
    found = os.path.realpath(found)
    if not glob.glob(os.path.join(found, "_tier*.*")):
        sys.exit(f"--baseline {path}: the quorvan package in {path} has no built tier modules")
    if found == package_dir(None):
        sys.exit(f"--baseline {path}: {found} is this same build, not another one")
    return path


def announce(baseline, workers=None):
    """The first line of every bench, before anything is measured: the
    build (and the baseline) it times, and the worker count its pools take
    where it starts any.  With --dry-run on the command line the bench
    ends here."""
    line = f"this build: {package_dir(None)}"
    line += f"; baseline: {baseline}" if baseline else "; no baseline (--baseline DIR compares)"
    if workers is not None:
        line += f"; workers: {workers} (processors this process may use: {processors()})"
    print(line, flush=True)
    if "--dry-run" in sys.argv:
        sys.exit(0)


def worker_run(script, pythonpath):
    """The JSON that `script --worker` prints, run in a fresh interpreter
    with `pythonpath` first on its module path (None: this build)."""
    out = subprocess.run([sys.executable, script, "--worker"], env=side_env(pythonpath),
                         check=True, capture_output=True, text=True).stdout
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


def option_value(name, default=None):
    """The value after `name` on the command line, or default; a name last
    on the line, with no value, ends the bench."""
    argv = sys.argv[1:]
    if name not in argv:
        return default
    i = argv.index(name)
    if i + 1 == len(argv):
        sys.exit(f"{name} needs a value")
    return argv[i + 1]


def side_by_side(script, workers=None):
    """(rounds, new, baseline) of `script`'s worker: this build and, with
    "--baseline DIR" on the command line, the build in DIR, taking turns
    for "--rounds N" rounds (3), so that a change in the machine's load
    reaches both alike; each keeps its fastest times (baseline {} without
    DIR).  `workers` as announce() takes it."""
    baseline = load_baseline(option_value("--baseline"))
    rounds = int(option_value("--rounds", 3))
    announce(baseline, workers)
    new_runs, old_runs = [], []
    for _ in range(rounds):
        if baseline:
            old_runs.append(worker_run(script, baseline))
        new_runs.append(worker_run(script, None))
    return rounds, fastest(new_runs), fastest(old_runs)


def ratio_note(baseline):
    """The header's note on the ratio column, where the table has one."""
    return "; ratio = baseline / new" if baseline else ""


def print_side_by_side(new, old, label, width, unit, scale, spec):
    """The table of side_by_side's times, a row per tier and label: this
    build's time and, with a baseline, its time and baseline / new ("-"
    where it lacks the row); times in `unit` (seconds x `scale`, formatted
    with `spec`, e.g. ">8.0f").  Without a baseline (`old` empty) the table
    has this build's column alone."""
    cell = int(spec.lstrip(">").split(".")[0])
    compared = bool(old)
    print(f"{'tier':>6} {label:>{width}} {'new ' + unit:>{cell}}"
          + (f" {'base ' + unit:>{cell}} {'ratio':>7}" if compared else ""))
    for tier, rows in new.items():
        for name, secs in rows.items():
            base = old.get(tier, {}).get(name)
            shown = (f" {base * scale:{spec}} {base / secs:>6.2f}x" if base
                     else f" {'-':>{cell}} {'-':>7}" if compared else "")
            print(f"{tier:>6} {name:>{width}} {secs * scale:{spec}}{shown}")
