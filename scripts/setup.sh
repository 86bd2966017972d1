#!/usr/bin/env bash
# Creates .venv with Python 3.13, installs the pinned build and test
# dependencies and builds the extension modules into it.  Needs neither root
# nor any system package beyond a C++ compiler; the test-only system tools
# are scripts/test.sh's business.  Safe to re-run: the CMake build tree under
# build/ is kept, so rebuilds are incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

is_python313() {
    [ -x "$1" ] && "$1" -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null
}

# QUORVAN_PYTHON if set, else python3.13 on PATH, else the newest 3.13
# under pyenv (its own root, $PYENV_ROOT or ~/.pyenv).
find_python() {
    if [ -n "${QUORVAN_PYTHON:-}" ]; then
        is_python313 "$QUORVAN_PYTHON" && { echo "$QUORVAN_PYTHON"; return; }
        echo "error: QUORVAN_PYTHON=$QUORVAN_PYTHON is not a Python 3.13 interpreter" >&2
        return 1
    fi
    local p root
    p=$(command -v python3.13 2>/dev/null) && is_python313 "$p" && { echo "$p"; return; }
    for root in "$(pyenv root 2>/dev/null)" "${PYENV_ROOT:-}" "$HOME/.pyenv"; do
        [ -n "$root" ] || continue
        while IFS= read -r p; do
            is_python313 "$p" && { echo "$p"; return; }
        done < <(ls -d "$root"/versions/3.13*/bin/python3.13 2>/dev/null | sort -rV)
    done
    echo "error: Python 3.13 not found (looked for python3.13 on PATH and under pyenv:" \
         "\$PYENV_ROOT or ~/.pyenv); install it, or point QUORVAN_PYTHON at one" >&2
    return 1
}

if [ ! -x .venv/bin/python ]; then
    PY=$(find_python) || exit 1
    "$PY" -m venv .venv
fi

.venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
# The test suite reaches a few internals through `_test_*` functions, which
# a plain `pip install .` leaves out.
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation \
    -Cbuild-dir=build/skbuild -Ccmake.define.QUORVAN_TEST_HOOKS=ON -Ccmake.define.QUORVAN_TIERB_ISA_TESTING=ON .
