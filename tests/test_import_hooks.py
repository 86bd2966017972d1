"""A script's audit hook that refuses an event of the library's import.
`import quorvan`, or the load of a tier module's file, either raises the
hook's exception (an ImportError raised from it counts) or succeeds and
gives what an import without the hook gives; the process never dies of a
signal.  The events are those the import raises, heard in a child first;
then one child per event refuses it, with a RuntimeError (which CPython
treats apart where a hook refuses a new hook) and with an exception of its
own."""

import concurrent.futures
import functools
import json
import os
import pathlib
import signal
import subprocess
import sys
import textwrap

import pytest

import quorvan
from conftest import BUILT, child_script
from exit_scripts import (EXIT_STATUS, LATE_DAEMON_HANDLER, REFUSING_AUDIT_HOOK, Case, outcome,
                          script_of, start)

TIMEOUT = 120

# The hook is in from the first line and armed until the import ends:
# REFUSE None hears the events, else it raises KIND for every REFUSE event
# (with VALUE not None: only where the event's last argument is that str).
HOOK = """
import importlib, importlib.machinery, importlib.util, json, sys
REFUSE, VALUE = {refuse!r}, {value!r}
class Refused(Exception):
    pass
KIND = {kind}
armed = True
heard, raised = [], []
def hook(event, args):
    if not armed:
        return
    if REFUSE is None:
        if event not in heard:
            heard.append(event)
    elif event == REFUSE and (VALUE is None or type(args[-1]) is str and args[-1] == VALUE):
        raised.append(KIND("refused " + event))
        raise raised[-1]
sys.addaudithook(hook)
try:
{load}
except BaseException as exc:
    armed = False
    error = exc
    while error is not None and not any(error is r for r in raised):
        error = error.__cause__
    print(json.dumps({{"outcome": "hook's exception" if error is not None else repr(exc)}}))
else:
    armed = False
    names = sorted(n for n in vars(module) if not n.startswith("__"))
    print(json.dumps({{"outcome": "imported", "heard": heard, "names": names,
                      "backend": getattr(module, "backend_name", None)}}))
"""

TARGETS = ["quorvan"] + sorted(BUILT)


def _load(target):
    """The lines that import `target`, binding it to `module`."""
    if target == "quorvan":
        return "module = importlib.import_module('quorvan')"
    # The tier's own file, as the other child-process tests load it.
    return child_script(BUILT[target], "module = tier")


def _run(target, refuse, value=None, kind="RuntimeError"):
    """(returncode, report or None, stderr) of a child that imports `target`
    under the hook."""
    script = HOOK.format(refuse=refuse, value=value, kind=kind,
                         load=textwrap.indent(_load(target).strip("\n"), "    "))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=TIMEOUT)
    lines = done.stdout.splitlines()
    return done.returncode, json.loads(lines[-1]) if lines else None, done.stderr


@functools.cache
def _unhooked(target):
    """What the import of `target` gives without a refusal, and the events
    it raises."""
    rc, report, err = _run(target, None)
    assert rc == 0 and report and report["outcome"] == "imported", (rc, report, err)
    return report


def _names(target):
    module = quorvan if target == "quorvan" else BUILT[target]
    return sorted(n for n in vars(module) if not n.startswith("__"))


def _wrong(target, refusals, kind="RuntimeError"):
    """What went wrong in the children of `refusals`, (event, value) each
    (REFUSE and VALUE), run side by side."""
    plain = _unhooked(target)

    def wrong(refusal):
        rc, report, err = _run(target, *refusal, kind)
        if rc != 0 or report is None:
            return f"{refusal}: status {rc}: {err[-600:]}"
        if report["outcome"] == "hook's exception":
            return None
        if report["outcome"] != "imported":
            return f"{refusal}: raised {report['outcome']}, not the hook's exception"
        if (report["names"], report["backend"]) != (plain["names"], plain["backend"]):
            return f"{refusal}: imported something else ({report['backend']})"
        return None

    with concurrent.futures.ThreadPoolExecutor(os.process_cpu_count() or 1) as pool:
        return [w for w in pool.map(wrong, refusals) if w]


@pytest.mark.child_process
@pytest.mark.parametrize("kind", ["RuntimeError", "Refused"])
@pytest.mark.parametrize("target", TARGETS)
def test_a_refused_import_step_raises_the_hooks_exception(target, kind):
    plain = _unhooked(target)
    assert plain["names"] == _names(target)
    # The steps that make the tier's classes are among them.  No audit hook
    # goes in: each would cost every audited event of the process.
    assert "object.__setattr__" in plain["heard"], plain["heard"]
    assert "sys.addaudithook" not in plain["heard"], plain["heard"]
    wrong = _wrong(target, [(event, None) for event in plain["heard"]], kind)
    assert not wrong, "\n".join(wrong)


@pytest.mark.child_process
@pytest.mark.parametrize("target", sorted(BUILT))
def test_each_class_of_a_tier_refused_alone(target):
    # A hook that refuses the __qualname__ of one class alone: each class is
    # checked where it is made, the threshold iterator's (made by its own
    # registrar) too.
    classes = [n for n in _names(target) if isinstance(getattr(BUILT[target], n), type)]
    assert "AlignmentResult" in classes and "_ThresholdIterator" in classes, classes
    wrong = _wrong(target, [("object.__setattr__", name) for name in classes])
    assert not wrong, "\n".join(wrong)


# The exit watch's case (tests/exit_scripts.py) with the script's hook
# refusing new hooks through a ValueError: CPython then reports the refusal
# instead of dropping it.  The watch cannot go in either way, and the
# report stays silent about what the late daemon thread holds.
REFUSING_WITH_VALUE_ERROR = REFUSING_AUDIT_HOOK.replace("raise RuntimeError(", "raise ValueError(")


@pytest.mark.child_process
def test_exit_watch_refused_with_another_error(tier):
    assert REFUSING_WITH_VALUE_ERROR != REFUSING_AUDIT_HOOK
    case = Case("exit watch refused with ValueError",
                "import atexit, sys\natexit.register(refusing.append, True)\n"
                "print('main exits', flush=True)\nsys.exit(%d)\n" % EXIT_STATUS,
                bulk=False, before=REFUSING_WITH_VALUE_ERROR + LATE_DAEMON_HANDLER)
    kind, code, out, err = outcome(start(script_of(tier, case), case), case)
    assert kind == "ok", (kind, code, out, err)


# A hook whose answer changes between the stand-in and the real class: it
# lets the first assignment of NAME to a class named AlignmentResult through
# (the stand-in's) and refuses the second (the binding layer's own).  The
# binding layer makes a refused `__qualname__` fatal, and the README says
# the process ends; it sets `__module__` without an audit event, so that
# refusal never comes and the import goes through.
CHANGING_HOOK = """
import resource, sys
# No core file of the abort.
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
NAME = {name!r}
seen = []
def hook(event, args):
    if (event == "object.__setattr__" and args[1] == NAME and isinstance(args[0], type)
            and args[0].__name__ == "AlignmentResult"):
        seen.append(args[0])
        if len(seen) == 2:
            raise RuntimeError("refused the second " + NAME)
sys.addaudithook(hook)
{load}
print("imported, heard", len(seen))
"""
README_ABORT = ("A hook that lets the stand-in's assignments through and then refuses the "
                "binding layer's own assignment of the real class's `__qualname__`")


@pytest.mark.child_process
@pytest.mark.parametrize("name", ["__qualname__", "__module__"])
@pytest.mark.parametrize("target", sorted(BUILT))
def test_a_hook_refusing_the_real_class_after_the_check(target, name):
    readme = pathlib.Path(__file__).resolve().parents[1] / "README.md"
    assert README_ABORT in " ".join(readme.read_text().split())
    script = CHANGING_HOOK.format(name=name, load=_load(target))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=TIMEOUT)
    if name == "__qualname__":
        # The abort, with the binding layer's own message.
        assert done.returncode == -signal.SIGABRT, (done.returncode, done.stdout, done.stderr)
        assert "nanobind::python_error" in done.stderr, done.stderr
    else:
        assert (done.returncode, done.stdout, done.stderr) == (0, "imported, heard 1\n", "")
