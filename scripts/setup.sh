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

# Why the path $1, which this user cannot reach, is missing: a directory on
# the way that it may not search (root may search any), else no such file.
# For a link, the chain is followed to the name that is missing.
missing_reason() {
    local path=$1 dir target hops=0
    while [ -L "$path" ] && [ "$hops" -lt 40 ]; do
        target=$(readlink -- "$path")
        case $target in /*) ;; *) target=$(dirname -- "$path")/$target ;; esac
        path=$target
        hops=$((hops + 1))
    done
    if [ -L "$path" ]; then echo "links that loop"; return 0; fi
    [ "$path" = "$1" ] || printf 'a link to %s: ' "$path"
    # The nearest directory on the way that exists decides.
    dir=$path
    while [ "$dir" != / ] && [ "$dir" != . ]; do
        dir=$(dirname -- "$dir")
        [ ! -e "$dir" ] || break
    done
    if [ -d "$dir" ] && [ ! -x "$dir" ]; then
        echo "permission denied (cannot search $dir)"
    else
        echo "no such file"
    fi
}

# Nothing for an accepted interpreter; otherwise the reason, with the
# command's own error where it started and failed.  A name without a slash
# is one that `type -P` did not find.
reject_reason() {
    local out rc=0
    case $1 in
        */*) ;;
        *) echo "not found on PATH"; return 0 ;;
    esac
    if [ ! -e "$1" ]; then missing_reason "$1"; return 0; fi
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

# Nothing when the versions of the pyenv root $1 can be listed (or it has
# none); otherwise why not.
pyenv_root_reason() {
    local versions=$1/versions why
    if [ -d "$versions" ]; then
        if [ ! -r "$versions" ] || [ ! -x "$versions" ]; then
            echo "permission denied (cannot read $versions)"
        fi
        return 0
    fi
    why=$(missing_reason "$versions")
    case $why in "permission denied"*) echo "$why" ;; esac
}

# The 3.13 versions' interpreters under the pyenv root $1, newest first:
# those that exist, and those a directory this user cannot search hides (to
# be rejected with that reason).
pyenv_candidates() {
    local d p
    for d in "$1"/versions/3.13*; do
        [ -d "$d" ] || continue
        p=$d/bin/python3.13
        if [ -e "$p" ] || [ -L "$p" ]; then
            echo "$p"
        else
            case $(missing_reason "$p") in "permission denied"*) echo "$p" ;; esac
        fi
    done | sort -rV
}

# QUORVAN_PYTHON if set (only that one), else python3.13 on PATH, the 3.13
# versions under pyenv (its own root, $PYENV_ROOT or ~/.pyenv, newest
# first), then python3 on PATH.
find_python() {
    if [ -n "${QUORVAN_PYTHON:-}" ]; then
        local p
        p=$(type -P -- "$QUORVAN_PYTHON" 2>/dev/null) || p=$QUORVAN_PYTHON
        try_python "$p" && return 0
        echo "error: QUORVAN_PYTHON=$QUORVAN_PYTHON is not usable (see above); it must name" \
             "a CPython interpreter matching requires-python $requires" >&2
        return 1
    fi
    local p root why tried=0 seen=$'\n'
    if p=$(command -v python3.13 2>/dev/null); then
        tried=1
        try_python "$p" && return 0
    fi
    for root in "$(pyenv root 2>/dev/null)" "${PYENV_ROOT:-}" "${HOME:+$HOME/.pyenv}"; do
        [ -n "$root" ] || continue
        case $seen in *$'\n'"$root"$'\n'*) continue ;; esac
        seen+=$root$'\n'
        why=$(pyenv_root_reason "$root")
        if [ -n "$why" ]; then
            echo "setup: skipped pyenv root $root: $why" >&2
            continue
        fi
        while IFS= read -r p; do
            tried=1
            try_python "$p" && return 0
        done < <(pyenv_candidates "$root")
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

# An existing .venv is checked, not rebuilt: its interpreter (a link whose
# target was removed included) must still pass.
if [ -e .venv/bin/python ] || [ -L .venv/bin/python ] || [ -L .venv/bin/python3.13 ]; then
    [ -z "${QUORVAN_PYTHON:-}" ] || echo "setup: QUORVAN_PYTHON=$QUORVAN_PYTHON is ignored:" \
        ".venv already exists (remove .venv to build with that interpreter)" >&2
    why=$(reject_reason .venv/bin/python)
    if [ -n "$why" ]; then
        echo "error: the existing .venv/bin/python is not usable:" >&2
        printf '%s\n' "$why" | sed 's/^/    /' >&2
        case $why in
            *"error while loading shared libraries: libpython"*)
                # A copied interpreter finds its libpython only through
                # LD_LIBRARY_PATH, which a new shell no longer has; a new
                # .venv would not help.
                home=$(sed -n 's/^home *= *//p' .venv/pyvenv.cfg 2>/dev/null || true)
                lib=${home:+$(dirname -- "$home")/lib}
                echo "the interpreter .venv was made with${home:+ ($home)} loads its libpython" \
                     "through LD_LIBRARY_PATH: set it to that interpreter's lib folder" \
                     "(LD_LIBRARY_PATH=${lib:-PREFIX/lib}) for this script and for every" \
                     ".venv/bin/python command" >&2 ;;
            *) echo "remove .venv and run again" >&2 ;;
        esac
        exit 1
    fi
    echo "setup: using the existing .venv"
else
    PY=$(find_python) || exit 1
    echo "setup: creating .venv with $PY"
    "$PY" -m venv .venv
fi

# Each long step is named before it starts, so a first run that is quiet for
# minutes is seen to be working.
echo "setup: installing the pinned build and test packages (requirements-dev.txt)"
.venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
# The test suite reaches a few internals through `_test_*` functions, which
# a plain `pip install .` leaves out.
echo "setup: building the extension modules into .venv (minutes on a fresh clone," \
     "incremental after that; build tree in build/skbuild)"
.venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation \
    -Cbuild-dir=build/skbuild -Ccmake.define.QUORVAN_TEST_HOOKS=ON -Ccmake.define.QUORVAN_TIERB_ISA_TESTING=ON .
echo "setup: done"
