#!/usr/bin/env bash
# Creates .venv with Python 3.13, installs the pinned build and test
# dependencies and builds the extension modules into it.  Needs neither root
# nor any system package beyond a C++ compiler; the test-only system tools
# are scripts/test.sh's business.  Safe to re-run: the CMake build tree under
# build/ is kept, so rebuilds are incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

# The versions pyproject.toml admits (requires-python), judged by each
# candidate interpreter itself, so the two can never disagree.
requires=$(sed -n 's/^requires-python *= *"\([^"]*\)".*/\1/p' pyproject.toml)
[ -n "$requires" ] || { echo "error: no requires-python in pyproject.toml" >&2; exit 1; }

# Prints nothing and succeeds when the interpreter is CPython of an admitted
# version with a working venv module; otherwise prints why not.
version_check='
import sys
spec, v = sys.argv[1], sys.version_info[:3]
def admits(clause):
    for op in ("==", "!=", ">=", "<=", ">", "<"):
        if clause.startswith(op):
            want = clause[len(op):].strip()
            break
    else:
        raise SystemExit(f"cannot read requires-python clause {clause!r}")
    if want.endswith(".*"):
        parts = tuple(int(x) for x in want[:-2].split("."))
        same = v[:len(parts)] == parts
        return same if op == "==" else not same
    w = tuple(int(x) for x in want.split("."))
    w += (0,) * (3 - len(w))
    return {"==": v == w, "!=": v != w, ">=": v >= w, "<=": v <= w, ">": v > w, "<": v < w}[op]
found = "%s %d.%d.%d" % ((sys.implementation.name,) + v)
if sys.implementation.name != "cpython":
    raise SystemExit(f"{found}: the modules are built for CPython")
if not all(admits(c.strip()) for c in spec.split(",") if c.strip()):
    raise SystemExit(f"{found}: pyproject.toml requires-python is {spec}")
try:
    import ensurepip, venv
except ImportError as exc:
    raise SystemExit(f"{found}: {exc} (Debian packages it as python3.X-venv)")
'

# Nothing for an accepted interpreter; otherwise the reason, with the
# command's own error where it started and failed.
reject_reason() {
    local out rc=0
    if [ ! -e "$1" ]; then echo "no such file"; return 0; fi
    if [ ! -x "$1" ]; then echo "not executable"; return 0; fi
    out=$("$1" -c "$version_check" "$requires" 2>&1) || rc=$?
    if [ "$rc" -ne 0 ]; then
        [ -n "$out" ] || out="exited with status $rc and no message"
        printf '%s\n' "$out" | tail -n 6
    fi
}

# Tries one candidate: prints it on stdout when accepted, else why it was
# rejected on stderr.
try_python() {
    local why
    why=$(reject_reason "$1")
    if [ -z "$why" ]; then echo "$1"; return 0; fi
    echo "setup: rejected $1:" >&2
    printf '%s\n' "$why" | sed 's/^/    /' >&2
    return 1
}

# QUORVAN_PYTHON if set (only that one), else python3.13 on PATH, the 3.13
# versions under pyenv (its own root, $PYENV_ROOT or ~/.pyenv, newest
# first), then python3 on PATH.
find_python() {
    if [ -n "${QUORVAN_PYTHON:-}" ]; then
        local p
        p=$(command -v -- "$QUORVAN_PYTHON" 2>/dev/null) || p=$QUORVAN_PYTHON
        try_python "$p" && return 0
        echo "error: QUORVAN_PYTHON=$QUORVAN_PYTHON is not usable (see above); it must name" \
             "a CPython interpreter matching requires-python $requires" >&2
        return 1
    fi
    local p root tried=0
    if p=$(command -v python3.13 2>/dev/null); then
        tried=1
        try_python "$p" && return 0
    fi
    for root in "$(pyenv root 2>/dev/null)" "${PYENV_ROOT:-}" "$HOME/.pyenv"; do
        [ -n "$root" ] || continue
        while IFS= read -r p; do
            tried=1
            try_python "$p" && return 0
        done < <(ls -d "$root"/versions/3.13*/bin/python3.13 2>/dev/null | sort -rV)
    done
    if p=$(command -v python3 2>/dev/null); then
        tried=1
        try_python "$p" && return 0
    fi
    [ "$tried" = 1 ] || echo "setup: no candidate: no python3.13 or python3 on PATH," \
        "no 3.13 under pyenv (\$PYENV_ROOT or ~/.pyenv)" >&2
    echo "error: no usable Python for requires-python $requires; install CPython 3.13" \
         "(README: Getting Python 3.13) and/or point QUORVAN_PYTHON at its python3.13" >&2
    return 1
}

if [ -x .venv/bin/python ]; then
    why=$(reject_reason .venv/bin/python)
    if [ -n "$why" ]; then
        echo "error: the existing .venv/bin/python is not usable:" >&2
        printf '%s\n' "$why" | sed 's/^/    /' >&2
        echo "remove .venv and run again" >&2
        exit 1
    fi
else
    PY=$(find_python) || exit 1
    "$PY" -m venv .venv
fi

.venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
# The test suite reaches a few internals through `_test_*` functions, which
# a plain `pip install .` leaves out.
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation \
    -Cbuild-dir=build/skbuild -Ccmake.define.QUORVAN_TEST_HOOKS=ON -Ccmake.define.QUORVAN_TIERB_ISA_TESTING=ON .
