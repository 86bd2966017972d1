"""Every tier must import on any x86-64 processor, and functions that run no
processor check must work there.  An emulated Haswell (no AVX-512) kills the
process with SIGILL on the first AVX-512 instruction."""

import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import BUILT, in_ci

HERE = pathlib.Path(__file__).parent


def test_tiera_on_a_processor_without_avx512():
    if "_tiera" not in BUILT:
        pytest.skip("_tiera not built")
    qemu = shutil.which("qemu-x86_64")
    if qemu is None:
        if in_ci():
            pytest.fail("qemu-x86_64 is required in CI")
        pytest.skip("qemu-x86_64 not installed")
    proc = subprocess.run(
        [qemu, "-cpu", "Haswell", sys.executable, str(HERE / "qemu_probe.py"), str(HERE)],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert proc.stdout.strip().endswith("ok")
