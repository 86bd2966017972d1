"""The bench scripts as a user runs them, each in a child process: a
comparison happens only against another installed build named with
--baseline DIR, anything else named there stops the bench before it
measures, and the worker pools follow the processors this process may use.
The benches' --dry-run prints their first line (the builds, the workers)
and stops, so nothing here measures for long."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import quorvan

REPO = pathlib.Path(__file__).resolve().parents[1]
BENCH = REPO / "bench"
PACKAGE = pathlib.Path(quorvan.__file__).resolve().parent

# Every way into a bench that takes --baseline.
WITH_BASELINE = [
    ["calls.py"],
    ["lifetimes.py"],
    ["one_to_many.py"],
    ["metrics.py"],
    ["cdist.py", "--quick"],
    ["cdist.py", "--quick", "--only-baseline"],
    ["align.py", "cigars"],
    ["align.py", "local-bytes"],
    ["align.py", "manyaa"],
    ["align.py", "precalls"],
    ["against_build.py"],
]
WITHOUT_BASELINE = [["jaro.py"], ["multi.py"], ["bench_hamming_true_damerau.py"],
                    ["interrupt.py"]]


def _name(args):
    return " ".join(args)


def bench(args, *extra, cpus=None, timeout=120):
    """(status, stdout, stderr) of bench/args[0] with the rest and `extra`,
    on the processors `cpus` when given."""
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    script = BENCH / args[0] if args[0].endswith(".py") and "/" not in args[0] else args[0]
    done = subprocess.run(
        [sys.executable, str(script), *args[1:], *extra], env=env, capture_output=True,
        text=True, timeout=timeout, cwd=REPO,
        preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    return done.returncode, done.stdout, done.stderr


@pytest.fixture(scope="module")
def dirs(tmp_path_factory):
    """Baseline folders: missing, empty, a package without built modules,
    this build under a link, and a copy of this build (another build as far
    as files go)."""
    top = tmp_path_factory.mktemp("baselines")
    (top / "empty").mkdir()
    (top / "sources" / "quorvan").mkdir(parents=True)
    (top / "sources" / "quorvan" / "__init__.py").write_text("")
    (top / "linked").mkdir()
    (top / "linked" / "quorvan").symlink_to(PACKAGE)
    shutil.copytree(PACKAGE, top / "copy" / "quorvan",
                    ignore=shutil.ignore_patterns("__pycache__"))
    return top


@pytest.mark.child_process
@pytest.mark.parametrize("args", WITH_BASELINE, ids=_name)
@pytest.mark.parametrize("kind, message", [
    ("missing", "no such directory"),
    ("empty", "no quorvan package in"),
])
def test_a_baseline_without_another_build_stops_the_bench(dirs, args, kind, message):
    rc, out, err = bench(args, "--baseline", str(dirs / kind))
    assert rc != 0, out
    assert message in err, err
    assert out == "", "printed before refusing"


@pytest.mark.child_process
@pytest.mark.parametrize("args", [["calls.py"], ["cdist.py", "--quick"]], ids=_name)
@pytest.mark.parametrize("kind, message", [
    ("sources", "has no built tier modules"),
    ("linked", "is this same build"),
])
def test_a_baseline_that_is_not_another_build_stops_the_bench(dirs, args, kind, message):
    rc, out, err = bench(args, "--baseline", str(dirs / kind))
    assert rc != 0 and message in err and out == "", (rc, out, err)


@pytest.mark.child_process
def test_a_second_baseline_is_checked_too(dirs):
    rc, out, err = bench(["cdist.py", "--quick"], "--baseline", str(dirs / "copy"),
                         "--other", str(dirs / "empty"))
    assert rc != 0 and "no quorvan package in" in err and out == "", (rc, out, err)
    rc, out, err = bench(["cdist.py", "--quick"], "--other", str(dirs / "copy"), "--dry-run")
    assert rc != 0 and "--other DIR goes beside a --baseline DIR" in err, (rc, out, err)


@pytest.mark.child_process
@pytest.mark.parametrize("args", WITH_BASELINE + WITHOUT_BASELINE, ids=_name)
def test_no_comparison_without_a_baseline(dirs, args):
    rc, out, err = bench(args, "--dry-run")
    if args == ["against_build.py"]:
        # Its one purpose is the comparison.
        assert rc != 0 and "--baseline DIR" in err and out == "", (rc, out, err)
        return
    assert rc == 0, err
    lines = out.splitlines()
    assert len(lines) == 1, out
    assert lines[0].startswith(f"this build: {PACKAGE}; no baseline (--baseline DIR compares)")
    if args in WITH_BASELINE:
        rc, out, err = bench(args, "--baseline", str(dirs / "copy"), "--dry-run")
        assert rc == 0, err
        assert out.startswith(f"this build: {PACKAGE}; baseline: {dirs / 'copy'}"), out


@pytest.mark.child_process
def test_a_table_has_baseline_columns_only_with_a_baseline(dirs):
    # One quick mode of align.py, run for real: this build alone, then
    # against a copy of itself, which must give the same CIGARs.
    rows = ["cigars", "--rows", "edit 10% 1000"]
    rc, out, err = bench(["align.py", *rows])
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[1:3] == ["CIGARs on the band of the optimal alignments",
                          f"{'case':>28} {'function':>28} {'s':>10}"], out
    assert len(lines) == 4 and "ratio" not in out and "before" not in out, out
    rc, out, err = bench(["align.py", *rows, "--baseline", str(dirs / "copy")])
    assert rc == 0, err
    lines = out.splitlines()
    assert "before s" in lines[2] and "ratio" in lines[2], out
    assert len(lines) == 4 and lines[3].split()[-1] == "True", out


def test_the_shared_table_printer_leaves_out_a_missing_baseline(capsys):
    sys.path.insert(0, str(BENCH))
    try:
        import timing
    finally:
        sys.path.remove(str(BENCH))
    new = {"_tierc": {"f": 2e-9, "g": 4e-9}}
    timing.print_side_by_side(new, {}, "function", 4, "ns", 1e9, ">8.1f")
    alone = capsys.readouterr().out.splitlines()
    assert [line.split() for line in alone] == [
        ["tier", "function", "new", "ns"], ["_tierc", "f", "2.0"], ["_tierc", "g", "4.0"]]
    timing.print_side_by_side(new, {"_tierc": {"f": 3e-9}}, "function", 4, "ns", 1e9, ">8.1f")
    both = capsys.readouterr().out.splitlines()
    assert [line.split() for line in both] == [
        ["tier", "function", "new", "ns", "base", "ns", "ratio"],
        ["_tierc", "f", "2.0", "3.0", "1.50x"], ["_tierc", "g", "4.0", "-", "-"]]


def _cpu_sets():
    """The first processor alone, and the first two where there are two."""
    mine = sorted(os.sched_getaffinity(0))
    return [set(mine[:n]) for n in (1, 2) if n <= len(mine)]


def _runnable_tier():
    from conftest import BUILT, probe
    for name, module in sorted(BUILT.items()):
        if probe(module) is None:
            return name
    pytest.skip("no tier runs on this processor")


@pytest.mark.child_process
@pytest.mark.parametrize("cpus", _cpu_sets(), ids=lambda s: f"{len(s)} processors")
def test_default_worker_counts_follow_the_processor_set(cpus):
    n = len(cpus)
    for args in (["cdist.py", "--quick"], ["interrupt.py"], ["lifetimes.py"]):
        rc, out, err = bench(args, "--dry-run", cpus=cpus)
        assert rc == 0, err
        assert out.rstrip().endswith(f"; workers: {n} (processors this process may use: {n})"), \
            (args, out)
    tier = _runnable_tier()
    rc, out, err = bench([str(REPO / "tests" / "exit_scripts.py"), "--tier", tier, "--dry-run"],
                         cpus=cpus)
    assert rc == 0, err
    assert out.rstrip().endswith(f"rounds, {4 * n} at once ({n} processors this process may use)"), out
