"""Loads every tier module that was built and says which ones this
processor can run.  Behaviour tests take the `tier` fixture and run once per
tier; a tier whose processor check fails is skipped with the reason."""

import importlib.machinery
import importlib.util
import os
import pathlib
import signal
import threading

import pytest

def pytest_configure(config):
    config.addinivalue_line(
        "markers", "child_process: starts a child process that loads a tier module "
        "(.ci/run runs these once more with AVX10.1 hidden)")


TIER_NAMES = ("_tiera", "_tierb", "_tierc", "_tierd")


def _package_dir():
    spec = importlib.util.find_spec("quorvan")
    if spec is None or not spec.submodule_search_locations:
        raise RuntimeError("quorvan is not installed; run scripts/test.sh")
    return pathlib.Path(list(spec.submodule_search_locations)[0])


def _module_file(name):
    for path in _package_dir().glob(f"{name}.*"):
        if path.suffix in (".so", ".pyd"):
            return path
    return None


def load_module_file(full, path):
    """A new module object of the extension module file `path`, named `full`."""
    loader = importlib.machinery.ExtensionFileLoader(full, str(path))
    spec = importlib.util.spec_from_file_location(full, str(path), loader=loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def load_tier(name):
    """Loads a tier module from its file without importing the package, so a
    tier can be tested even where the package would pick another one."""
    path = _module_file(name)
    if path is None:
        return None
    return load_module_file(f"quorvan.{name}", path)


def probe(module):
    try:
        module.levenshtein_scores(b"a", [b"a"])
    except RuntimeError as exc:
        return str(exc)
    return None


def isa_testing_file():
    """The test build of `_tierb` (CMake option QUORVAN_TIERB_ISA_TESTING),
    left in the build tree by scripts/setup.sh and never installed: its
    processor check counts AVX10.1/256 as present, the rest is `_tierb`."""
    build = pathlib.Path(__file__).resolve().parents[1] / "build" / "skbuild" / "isa_testing"
    for path in build.glob("_tierb.*"):
        if path.suffix == ".so":
            return path
    return None


def load_isa_testing():
    path = isa_testing_file()
    if path is None:
        return None
    return load_module_file("tierb_isa_testing._tierb", path)


BUILT = {}
for _name in TIER_NAMES:
    _mod = load_tier(_name)
    if _mod is not None:
        BUILT[_name] = _mod

# Some processors report AVX10.1/256, others only AVX-512F/BW/VL.  The tests
# run the faithful `_tierb` where its check passes, else the test build,
# which runs the same kernels.
TIERB_FAITHFUL = BUILT.get("_tierb")
TIERB_ISA_TESTING = load_isa_testing()
if TIERB_ISA_TESTING is not None and (TIERB_FAITHFUL is None or probe(TIERB_FAITHFUL)):
    BUILT["_tierb"] = TIERB_ISA_TESTING


_CHILD_LOAD = """
import importlib.machinery, importlib.util
def _load_tier(name, path):
    loader = importlib.machinery.ExtensionFileLoader(name, path)
    module = importlib.util.module_from_spec(
        importlib.util.spec_from_file_location(name, path, loader=loader))
    loader.exec_module(module)
    return module
tier = _load_tier({name!r}, {path!r})
"""


def child_script(module, body):
    """A script for a child process: `body` run with `tier` bound to a module
    loaded from the very file of `module`.  A child that imported
    `quorvan._tierb` instead would get the installed build, which refuses
    processors without AVX10.1, where the tests run the test build."""
    return _CHILD_LOAD.format(name=module.__name__, path=module.__file__) + body


@pytest.fixture(params=sorted(BUILT), scope="session")
def tier(request):
    module = BUILT[request.param]
    reason = probe(module)
    if reason is not None:
        pytest.skip(f"{request.param}: {reason}")
    return module


def in_ci():
    return os.environ.get("CI") == "true"


def require_hooks(module):
    """Skips (fails in CI) a test that needs the `_test_*` functions, which
    only builds configured with QUORVAN_TEST_HOOKS have (scripts/setup.sh)."""
    if "_test_find_scorer" not in vars(module):
        if in_ci():
            pytest.fail("the test suite needs a build with QUORVAN_TEST_HOOKS=ON")
        pytest.skip("built without QUORVAN_TEST_HOOKS")


@pytest.fixture
def default_sigint():
    """Python's own SIGINT handler for the test's duration, the one found
    put back after: `_thread.interrupt_main()` does nothing while SIGINT is
    ignored, as it is in a process started in the background by a script."""
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("SIGINT handlers can only be set from the main thread")
    previous = signal.getsignal(signal.SIGINT)
    if previous is None:
        pytest.skip("SIGINT has a handler that was not set from Python and could not be put back")
    signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
