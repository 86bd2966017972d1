#!/usr/bin/env bash
# Creates .venv with Python 3.13, installs the pinned build and test
# dependencies and builds the extension modules into it.  Safe to re-run:
# the CMake build tree under build/ is kept, so rebuilds are incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

find_python() {
    if command -v python3.13 >/dev/null 2>&1 && python3.13 -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
        command -v python3.13; return
    fi
    local root
    root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
    for p in "$root"/versions/3.13*/bin/python3.13; do
        [ -x "$p" ] && { echo "$p"; return; }
    done
    return 1
}

if [ ! -x .venv/bin/python ]; then
    PY=$(find_python) || { echo "error: Python 3.13 not found (looked for python3.13 on PATH and under pyenv)" >&2; exit 1; }
    "$PY" -m venv .venv
fi

# System tools for the C++ unit tests and the older-processor smoke test.
need_pkgs=()
command -v qemu-x86_64 >/dev/null 2>&1 || need_pkgs+=(qemu-user)
[ -f /usr/include/gtest/gtest.h ] || need_pkgs+=(libgtest-dev)
command -v objdump >/dev/null 2>&1 || need_pkgs+=(binutils)
if [ ${#need_pkgs[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_pkgs[@]}" >/dev/null
fi

.venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
# The test suite reaches a few internals through `_test_*` functions, which
# a plain `pip install .` leaves out.
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation \
    -Cbuild-dir=build/skbuild -Ccmake.define.QUORVAN_TEST_HOOKS=ON -Ccmake.define.QUORVAN_TIERB_ISA_TESTING=ON .
