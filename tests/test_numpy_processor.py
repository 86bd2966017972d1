"""`import quorvan` on a processor that the installed NumPy cannot run: NumPy
2.4 and later need SSE4.2 and POPCNT (x86-64-v2).  The package reads the
processor through `quorvan._processor` and NumPy's version from its package
metadata, and refuses with an ImportError that says what to install, before
anything imports NumPy.  Processors with both features see no change."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import quorvan
from quorvan import _processor
from conftest import in_ci

HERE = pathlib.Path(__file__).parent
# Installed once per build tree and reused, so only the first run needs the
# package index.
NUMPY_V2_DIR = HERE.parent / "build" / "test-numpy-v2"

V2 = {"sse4_1": True, "sse4_2": True, "popcnt": True}
PENRYN = {"sse4_1": True, "sse4_2": False, "popcnt": False}
QEMU64 = {"sse4_1": False, "sse4_2": False, "popcnt": False}
NO_POPCNT = {"sse4_1": True, "sse4_2": True, "popcnt": False}
NO_SSE42 = {"sse4_1": True, "sse4_2": False, "popcnt": True}


@pytest.mark.parametrize("version, features, refused", [
    ("2.3.5", PENRYN, False),
    ("2.3.99", QEMU64, False),
    ("1.26.4", QEMU64, False),
    ("2", QEMU64, False),
    (None, QEMU64, False),
    ("2.4", PENRYN, True),
    ("2.4.0", QEMU64, True),
    ("2.4.0rc1", PENRYN, True),
    ("2.4.0.dev0+git20250101.abc", PENRYN, True),
    ("2.5.5", NO_POPCNT, True),
    ("2.5.5", NO_SSE42, True),
    ("2.10.0", PENRYN, True),
    ("3.0", QEMU64, True),
    ("2.5.5", V2, False),
    ("3.0", V2, False),
])
def test_which_numpy_is_refused_where(version, features, refused):
    message = quorvan._numpy_processor_error(version, features)
    if not refused:
        assert message is None
        return
    assert f"NumPy {version} " in message
    assert "SSE4.2" in message and "POPCNT" in message
    assert message.endswith('pip install "numpy<2.4"')


def _cpuinfo_flags():
    try:
        text = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return None
    line = re.search(r"^flags\s*:(.*)$", text, re.M)
    return set(line.group(1).split()) if line else None


def test_probe_agrees_with_the_kernel():
    flags = _cpuinfo_flags()
    if flags is None:
        pytest.skip("no /proc/cpuinfo flags")
    features = _processor.features()
    # AVX10 is left out: the kernel may not list it.
    for name in ("sse4_1", "sse4_2", "popcnt", "avx2", "avx512f", "avx512bw", "avx512vl"):
        assert features[name] == (name in flags), name


def _qemu():
    qemu = shutil.which("qemu-x86_64")
    if qemu is None:
        if in_ci():
            pytest.fail("qemu-x86_64 is required in CI")
        pytest.skip("qemu-x86_64 not installed")
    return qemu


def _numpy_version_in(directory):
    for info in directory.glob("numpy-*.dist-info"):
        return info.name[len("numpy-"):-len(".dist-info")]
    return None


@pytest.fixture(scope="module")
def numpy_needing_v2():
    """A directory holding a NumPy of 2.4 or later, or a skip with the reason
    (no package index reachable, say)."""
    version = _numpy_version_in(NUMPY_V2_DIR)
    if version is None:
        scratch = NUMPY_V2_DIR.with_name(f"{NUMPY_V2_DIR.name}.{os.getpid()}")
        shutil.rmtree(scratch, ignore_errors=True)
        command = [sys.executable, "-m", "pip", "install", "--quiet",
                   "--disable-pip-version-check", "--no-deps", "--only-binary=:all:",
                   "--retries", "0", "--timeout", "20", "--target", str(scratch),
                   "numpy>=2.4"]
        try:
            proc = subprocess.run(command, capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            proc = None
        if proc is None or proc.returncode != 0 or _numpy_version_in(scratch) is None:
            shutil.rmtree(scratch, ignore_errors=True)
            detail = "timed out" if proc is None else (proc.stderr.strip().splitlines() or ["?"])[-1]
            pytest.skip(f"no NumPy >= 2.4 could be installed: {detail}")
        # Another run of the suite in this checkout may have put one there
        # meanwhile, and its children may be importing it: that one stays.
        if _numpy_version_in(NUMPY_V2_DIR) is None:
            shutil.rmtree(NUMPY_V2_DIR, ignore_errors=True)
            try:
                os.replace(scratch, NUMPY_V2_DIR)
            except OSError:  # the other run's came first
                pass
        shutil.rmtree(scratch, ignore_errors=True)
        version = _numpy_version_in(NUMPY_V2_DIR)
    return NUMPY_V2_DIR, version


IMPORT = """
import json, sys
try:
    import quorvan
except ImportError as exc:
    out = {"error": str(exc), "numpy_imported": "numpy" in sys.modules}
else:
    import numpy
    out = {"backend": quorvan.backend_name, "numpy": numpy.__version__,
           "scores": quorvan.levenshtein_scores(b"ab", [b"a", b"ab"]).tolist()}
print(json.dumps(out))
"""


def _import_under(model, numpy_dir):
    env = dict(os.environ, PYTHONPATH=str(numpy_dir))
    proc = subprocess.run([_qemu(), "-cpu", model, sys.executable, "-c", IMPORT],
                          capture_output=True, text=True, timeout=300, env=env)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout)


@pytest.mark.parametrize("model", ["Penryn", "qemu64"])
def test_refused_without_sse42_and_popcnt(model, numpy_needing_v2):
    directory, version = numpy_needing_v2
    got = _import_under(model, directory)
    assert got == {"error": quorvan._numpy_processor_error(version, QEMU64),
                   "numpy_imported": False}


def test_unchanged_with_sse42_and_popcnt(numpy_needing_v2):
    directory, version = numpy_needing_v2
    got = _import_under("Nehalem", directory)
    assert got == {"backend": "_tierc", "numpy": version, "scores": [1, 0]}
