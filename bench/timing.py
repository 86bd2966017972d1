"""Shared timing helpers of the bench scripts, and their one command line:
the options every bench takes, the check of a --baseline DIR and the first
line that says what runs."""

import argparse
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


def load_baseline(path, option="--baseline"):
    """`path` checked to hold another installed build of quorvan (None
    stays None: no comparison).  Anything else ends the bench with a
    message naming `option` and status 1 before it measures: a comparison
    whose "baseline" side quietly imports this same build would report
    ratios of one build against itself."""
    if path is None:
        return None
    if not os.path.isdir(path):
        sys.exit(f"{option} {path}: no such directory")
    # The package a child with PYTHONPATH=path imports must be the one in
    # path (not one further down the module path), and must resolve to
    # other files than this build's: a link to this build is this build.
    found = package_dir(path, real=False)
    if not found or os.path.realpath(os.path.dirname(found)) != os.path.realpath(path):
        sys.exit(f"{option} {path}: no quorvan package in {path}")
    found = os.path.realpath(found)
    if not glob.glob(os.path.join(found, "_tier*.*")):
        sys.exit(f"{option} {path}: the quorvan package in {path} has no built tier modules")
    if found == package_dir(None):
        sys.exit(f"{option} {path}: {found} is this same build, not another one")
    return path


def positive(text):
    """A whole number of at least 1 (rounds, workers, lengths)."""
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not 1 or more")
    return value


class _Refused(argparse.Action):
    """An option that this form of the bench does not take: it stops the
    bench at once, saying why (left to argparse, a --baseline DIR would
    otherwise read as a mode or as an unknown argument)."""

    def __init__(self, *args, why, **kwargs):
        super().__init__(*args, **kwargs)
        self.why = why

    def __call__(self, parser, namespace, values, option_string=None):
        parser.error(f"{option_string}: {self.why}")


def common_options(parser, baseline=False, rounds=None, alone=None, in_mode=False):
    """The options of every bench on `parser`: --dry-run; with `baseline`
    --baseline DIR, else a --baseline that is refused with `alone` (why
    this form compares with nothing); with `rounds` --rounds N (that
    default).  `in_mode`: `parser` is a mode's, below a command line that
    has its own --dry-run, which either place sets."""
    parser.add_argument("--dry-run", action="store_true",
                        default=argparse.SUPPRESS if in_mode else False,
                        help="print the first line, which names what the bench times, "
                             "and stop before measuring")
    if baseline:
        parser.add_argument("--baseline", metavar="DIR",
                            help="compare with another installed build of quorvan: DIR "
                                 "holds its quorvan package (pip install --target DIR)")
    else:
        parser.add_argument("--baseline", nargs="?", action=_Refused, default=argparse.SUPPRESS,
                            help=argparse.SUPPRESS,
                            why=alone or "this bench times this build alone")
    if rounds:
        parser.add_argument("--rounds", type=positive, default=rounds, metavar="N",
                            help=f"rounds of measuring (the builds take turns), each figure "
                                 f"the fastest (default {rounds})")


def command_line(doc, worker=False, **options):
    """The parser of a bench whose --help is its docstring `doc`, with
    common_options(**options) and, with `worker`, the hidden --worker of
    side_by_side()'s measuring children; anything it does not take ends
    the bench with a message and status 2 before any work."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    common_options(parser, **options)
    if worker:
        parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    return parser


def build_here(tiers=None, skip=()):
    """(package path, tier names) of the quorvan this process imports: the
    package's own tier with `tiers` None, with "each" every one this
    processor runs but `skip`, else those named."""
    import quorvan

    if tiers is None:
        names = [quorvan.backend_name]
    elif tiers == "each":
        names = [name for name, _ in runnable_tiers() if name not in skip]
    else:
        names = list(tiers)
    return os.path.realpath(os.path.dirname(quorvan.__file__)), names


BUILD_IN_CHILD = """
import json, sys
sys.path.insert(0, {bench!r})
import timing
print(json.dumps(timing.build_here({tiers!r}, {skip!r})))
"""


def announce(args, tiers=None, workers=None, baseline=None, skip=()):
    """The first line of every bench, before anything is measured: the
    build it times, by its package and the tiers it times (build_here's
    `tiers` and `skip`); then, where the form takes --baseline (`args` has
    one), the baseline or "no baseline"; and the worker count its pools
    take where it starts any.  With --dry-run the bench ends here.  The
    build is the one this process imports where it has imported quorvan (it
    times that one), else the one its measuring children import."""
    if "quorvan" in sys.modules:
        path, names = build_here(tiers, skip)
    else:
        script = BUILD_IN_CHILD.format(bench=os.path.dirname(os.path.abspath(__file__)),
                                       tiers=tiers, skip=tuple(skip))
        done = subprocess.run([sys.executable, "-c", script], env=side_env(None),
                              capture_output=True, text=True, check=True, cwd="/")
        path, names = json.loads(done.stdout)
    line = f"this build: {path} ({'tier' if len(names) == 1 else 'tiers'} {', '.join(names)})"
    if "baseline" in vars(args):
        line += f"; baseline: {baseline}" if baseline else "; no baseline (--baseline DIR compares)"
    if workers is not None:
        line += f"; workers: {workers} (processors this process may use: {processors()})"
    print(line, flush=True)
    if args.dry_run:
        sys.exit(0)


def begin(args, tiers=None, workers=None, skip=()):
    """The start of a bench after its command line: the --baseline DIR
    checked where the form takes one, then the first line (announce);
    returns the baseline (None: none)."""
    baseline = load_baseline(args.baseline) if "baseline" in vars(args) else None
    announce(args, tiers, workers, baseline, skip)
    return baseline


def tiers_having(tiers, name):
    """The (name, module) of `tiers` that have the function `name`.  Where
    none has it, the table under way gets one line saying so instead of no
    row and no word why."""
    found = [(tier, module) for tier, module in tiers if hasattr(module, name)]
    if not found:
        no_rows(f"no tier it runs ({', '.join(tier for tier, _ in tiers)}) has {name}")
    return found


def no_rows(why):
    """The one line of a table with no row on this processor."""
    print(f"no rows on this processor: {why}")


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


def side_by_side(script, args, workers=None):
    """(rounds, new, baseline) of `script`'s worker (every tier this
    processor runs): this build and, with --baseline DIR, the build in DIR,
    taking turns for args.rounds rounds, so that a change in the machine's
    load reaches both alike; each keeps its fastest times (baseline {}
    without DIR).  `workers` as announce() takes it."""
    baseline = begin(args, "each", workers)
    new_runs, old_runs = [], []
    for _ in range(args.rounds):
        if baseline:
            old_runs.append(worker_run(script, baseline))
        new_runs.append(worker_run(script, None))
    return args.rounds, fastest(new_runs), fastest(old_runs)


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


if __name__ == "__main__":
    # A helper module, not a bench: whatever the command line, say so.
    print("bench/timing.py is the bench scripts' shared helper module and times "
          "nothing itself; run one of the other scripts under bench/ (each takes --help)",
          file=sys.stderr)
    sys.exit(2)
