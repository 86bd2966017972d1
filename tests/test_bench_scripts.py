"""The bench scripts as a user runs them, each in a child process: a
comparison happens only against another installed build named with
--baseline DIR, anything else named there stops the bench before it
measures, the worker pools follow the processors this process may use, and
a command line a bench does not take stops it at once.  The benches'
--dry-run prints their first line (the build, the baseline, the workers)
and stops, so nothing here measures for long."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import types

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
    ["audited.py"],
]
# And every way into one that compares with nothing.
WITHOUT_BASELINE = [["jaro.py"], ["multi.py"], ["bench_hamming_true_damerau.py"],
                    ["interrupt.py"], ["align.py"]] + [
    ["align.py", mode] for mode in ("core", "batch", "prepared", "many", "affine", "paths",
                                    "tracebacks", "tierd", "bounded", "lanes", "calls", "cells")]
# The first line: the package and the tiers timed, then the rest.
FIRST_LINE = re.compile(r"this build: (?P<package>\S+) "
                        r"\(tiers? (?P<tiers>_tier[a-d](, _tier[a-d])*)\)(?P<rest>.*)")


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
@pytest.mark.parametrize("kind, message", [
    ("missing", "no such directory"),
    ("empty", "no quorvan package in"),
])
def test_a_second_baseline_is_checked_too(dirs, kind, message):
    rc, out, err = bench(["cdist.py", "--quick"], "--baseline", str(dirs / "copy"),
                         "--other", str(dirs / kind))
    assert rc != 0 and out == "", (rc, out, err)
    assert err.startswith(f"--other {dirs / kind}: {message}"), err


@pytest.mark.child_process
def test_a_second_baseline_needs_a_first():
    rc, out, err = bench(["cdist.py", "--quick"], "--other", str(BENCH), "--dry-run")
    assert rc == 2 and "--other DIR goes beside a --baseline DIR" in err and out == "", \
        (rc, out, err)


@pytest.mark.child_process
@pytest.mark.parametrize("args", WITH_BASELINE + WITHOUT_BASELINE, ids=_name)
def test_no_comparison_without_a_baseline(dirs, args):
    # The first line names the build and the tiers it times, and offers a
    # baseline only where the form takes one.
    copy = ["--baseline", str(dirs / "copy")]
    rc, out, err = bench(args, "--dry-run")
    if args == ["against_build.py"]:
        # Its one purpose is the comparison.
        assert rc != 0 and "--baseline DIR" in err and out == "", (rc, out, err)
        rc, out, err = bench(args, *copy, "--dry-run")
        assert rc == 0, err
        assert FIRST_LINE.fullmatch(out.rstrip())["rest"] == f"; baseline: {dirs / 'copy'}", out
        return
    assert rc == 0, err
    lines = out.splitlines()
    assert len(lines) == 1, out
    found = FIRST_LINE.fullmatch(lines[0])
    assert found and found["package"] == str(PACKAGE), out
    assert ("baseline" in found["rest"]) == (args in WITH_BASELINE), out
    if args in WITH_BASELINE:
        assert found["rest"].startswith("; no baseline (--baseline DIR compares)"), out
        rc, out, err = bench(args, *copy, "--dry-run")
        assert rc == 0, err
        assert FIRST_LINE.fullmatch(out.rstrip())["rest"].startswith(
            f"; baseline: {dirs / 'copy'}"), out


def test_every_bench_is_run_here():
    benches = {path.name for path in BENCH.glob("*.py")} - {"timing.py"}
    assert benches == {args[0] for args in WITH_BASELINE + WITHOUT_BASELINE}


@pytest.mark.child_process
@pytest.mark.parametrize("args", [[], ["--help"], ["--dry-run"], ["--no-such-option"]])
def test_the_helper_module_run_as_a_script_says_what_it_is(args):
    rc, out, err = bench(["timing.py", *args], timeout=60)
    assert rc == 2 and out == "", (rc, out, err)
    assert "shared helper module" in err and "Traceback" not in err, err


def _refusals():
    """(command line, words of the message) a bench must refuse."""
    cases = [(args + ["--no-such-option"], "unrecognized arguments: --no-such-option")
             for args in WITH_BASELINE + WITHOUT_BASELINE]
    cases += [(["align.py", "pathz"], "invalid choice: 'pathz'"),
              (["align.py", "pathz", "--dry-run"], "invalid choice: 'pathz'"),
              (["cdist.py", "--only-self", "--only-baseline"], "not allowed with"),
              (["multi.py", "0"], "0 is not 1 or more"),
              (["calls.py", "--rounds", "x"], "--rounds: invalid"),
              (["against_build.py", "--baseline", str(BENCH), "pathz"], "invalid choice")]
    return cases + [(args + ["--baseline", "COPY"], "--baseline: ") for args in WITHOUT_BASELINE]


@pytest.mark.child_process
@pytest.mark.parametrize("args, message", _refusals(),
                         ids=lambda v: _name(v) if isinstance(v, list) else None)
def test_a_command_line_the_bench_does_not_take_stops_it(dirs, args, message):
    # A valid other build as the baseline: refused all the same where the
    # form compares with nothing.
    args = [str(dirs / "copy") if a == "COPY" else a for a in args]
    rc, out, err = bench(args, timeout=60)
    assert rc == 2 and out == "", (rc, out, err)
    assert message in err and "Traceback" not in err, err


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


@pytest.fixture(scope="module")
def timing():
    """bench/timing.py, the benches' shared helpers."""
    sys.path.insert(0, str(BENCH))
    try:
        import timing
    finally:
        sys.path.remove(str(BENCH))
    return timing


def test_the_shared_table_printer_leaves_out_a_missing_baseline(timing, capsys):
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


def test_a_table_without_rows_says_why(timing, capsys):
    tiers = [("_tierc", types.SimpleNamespace(f=len)), ("_tierd", types.SimpleNamespace())]
    assert timing.tiers_having(tiers, "f") == tiers[:1]
    assert capsys.readouterr().out == ""
    assert timing.tiers_having(tiers[1:], "f") == []
    assert capsys.readouterr().out == "no rows on this processor: no tier it runs (_tierd) has f\n"


@pytest.mark.child_process
def test_the_prepared_batch_table_has_rows_or_says_why():
    # Its rows need the prepared batch classes, which not every tier has.
    rc, out, err = bench(["align.py", "prepared"])
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[3].split()[:3] == ["tier", "road", "width"], out
    assert lines[4].startswith(("_tier", "no rows on this processor: no tier it runs")), out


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
