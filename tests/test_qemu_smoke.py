"""Every tier must import on any x86-64 processor, refuse its checked
functions with its own message where the processor lacks its instructions,
and compute correctly where it has them.  qemu's emulated processors report
only their own features and kill the process with SIGILL on any instruction
they lack:

- Haswell: AVX2, no AVX-512;
- Nehalem: SSE4.2 and POPCNT, no AVX;
- Penryn: SSE4.1, no SSE4.2, no POPCNT;
- qemu64: no SSE4.1 (only the portable tier runs there)."""

import functools
import json
import pathlib
import shutil
import subprocess
import sys

import pytest

import qemu_cases
from conftest import BUILT, in_ci, probe

HERE = pathlib.Path(__file__).parent

MESSAGES = {
    "_tiera": "x86 AVX-512BWVL backend is not available on this machine",
    "_tierb": "x86 AVX10.1 256-bit backend is not available on this machine",
    "_tierc": "x86 SSE4.1 backend is not available on this machine",
}
# Which tiers each emulated processor can run.
RUNS = {
    "Haswell": {"_tiera": False, "_tierb": False, "_tierc": True},
    "Nehalem": {"_tierc": True},
    "Penryn": {"_tierc": True},
    "qemu64": {"_tiera": False, "_tierb": False, "_tierc": False, "_tierd": True},
}
# What `import quorvan` picks there.
PICKS = {"Haswell": "_tierc", "Nehalem": "_tierc", "Penryn": "_tierc", "qemu64": "_tierd"}


@functools.cache
def _report(model):
    qemu = shutil.which("qemu-x86_64")
    if qemu is None:
        if in_ci():
            pytest.fail("qemu-x86_64 is required in CI")
        pytest.skip("qemu-x86_64 not installed")
    tiers = [t for t in RUNS[model] if t in BUILT]
    proc = subprocess.run(
        [qemu, "-cpu", model, sys.executable, str(HERE / "qemu_probe.py"), str(HERE), *tiers],
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout)


@functools.cache
def _expected_vector():
    return qemu_cases.expected(qemu_cases.vector_cases())


@functools.cache
def _host_paths(name):
    if probe(BUILT[name]) is not None:
        pytest.skip(f"{name} does not run on the host")
    return qemu_cases.run_paths(BUILT[name])


CASES = [(model, tier) for model, tiers in RUNS.items() for tier in tiers]


@pytest.mark.parametrize("model, name", CASES, ids=[f"{t}-{m}" for m, t in CASES])
def test_tier_on_an_emulated_processor(model, name):
    if name not in BUILT:
        pytest.skip(f"{name} not built")
    entry = _report(model)[name]
    assert entry["doc"] == BUILT[name].__doc__
    runs = RUNS[model][name]
    want = None if runs else MESSAGES[name]
    assert entry["checked"] == {fn: want for fn in qemu_cases.CHECKED
                                if hasattr(BUILT[name], fn.partition("/")[0])}
    assert entry["bad_cast"] == {fn: "std::bad_cast" for fn in qemu_cases.BAD_CAST
                                 if hasattr(BUILT[name], fn)}
    per_target = name in ("_tierb", "_tierd")
    assert entry["batch_intake"] == {
        fn: (f"RuntimeError: {want}" if want and not per_target
             and fn in qemu_cases.CHECKS_BEFORE_TARGETS else qemu_cases.TARGETS_NOT_A_SEQUENCE)
        for fn in qemu_cases.BATCH_INTAKE}
    if name == "_tierb":
        # Target by target: an empty target list runs no check.
        assert entry["empty_targets"] == {fn: "[]" for fn in qemu_cases.EMPTY_TARGETS}
    unchecked = qemu_cases.unchecked_cases()
    assert entry["unchecked"] == qemu_cases.expected(unchecked)
    if runs:
        expected = _expected_vector()
        if name == "_tierd":  # no bulk comparisons there
            expected = [qemu_cases.NOT_IMPLEMENTED if case[0].startswith("cdist") else value
                        for case, value in zip(qemu_cases.vector_cases(), expected)]
        assert entry["vector"] == expected
        if hasattr(BUILT[name], "smith_waterman_path"):
            # The host's run of the same tier (every record re-scores there,
            # tests/test_agreement.py): the emulated one must match it.
            assert entry["paths"] == _host_paths(name)


@pytest.mark.parametrize("model", list(RUNS))
def test_package_picks_the_best_runnable_tier(model):
    if PICKS[model] not in BUILT:
        pytest.skip(f"{PICKS[model]} not built")
    assert _report(model)["package"] == {"backend": PICKS[model]}
