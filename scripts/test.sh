#!/usr/bin/env bash
# Sets everything up, then runs the C++ unit tests and the Python tests
# (including the older-processor smoke test under qemu).  The last line
# printed names the suites that ran and those skipped, with the reason and
# what runs them; the exit status is that of the first suite that failed,
# else pytest's.
set -euo pipefail
cd "$(dirname "$0")/.."

ran=()
skipped=()
stage="set-up"
# Items joined by "; ".
joined() {
    local out="" item
    for item in "$@"; do out+="${out:+; }$item"; done
    echo "$out"
}
summary() {
    local rc=$? line
    line="test.sh: ran: $(joined "${ran[@]}")"
    [ ${#ran[@]} -gt 0 ] || line="test.sh: ran: nothing"
    [ ${#skipped[@]} -eq 0 ] ||
        line+=" | skipped: $(joined "${skipped[@]}"), ${why_missing:-not installed}; $how_to"
    [ "$rc" -eq 0 ] || line+=" | failed: $stage (exit status $rc)"
    echo "$line"
}
trap summary EXIT

# System tools that only the tests need: GoogleTest for the C++ unit tests,
# qemu-user for the older-processor runs, binutils for the disassembly check.
# Installed when run as root on Debian; otherwise the tests that need them
# are skipped (CI fails instead).
need_pkgs=()
command -v qemu-x86_64 >/dev/null 2>&1 || need_pkgs+=(qemu-user)
[ -f /usr/include/gtest/gtest.h ] || need_pkgs+=(libgtest-dev)
command -v objdump >/dev/null 2>&1 || need_pkgs+=(binutils)
why_missing=""
if [ ${#need_pkgs[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        stage="installing ${need_pkgs[*]}"
        echo "test.sh: installing ${need_pkgs[*]} with apt-get"
        apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_pkgs[@]}" >/dev/null
    elif [ "$(id -u)" != 0 ]; then
        why_missing="not installed: not root"
    else
        why_missing="not installed: no apt-get"
    fi
    [ -z "$why_missing" ] ||
        echo "note: not installed: ${need_pkgs[*]}; the tests that need them are skipped" >&2
fi
# How to run what was skipped: the packages, then this script again.
how_to="to run them: sudo apt-get install ${need_pkgs[*]}, then bash scripts/test.sh"

stage="set-up (scripts/setup.sh)"
bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
if [ -f /usr/include/gtest/gtest.h ]; then
    stage="C++ unit tests"
    echo "test.sh: building and running the C++ unit tests (build/cpp)"
    .venv/bin/cmake -S . -B build/cpp -G Ninja -DQUORVAN_BUILD_MODULES=OFF \
        -DQUORVAN_BUILD_CPP_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
        -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
    .venv/bin/cmake --build build/cpp -j "$jobs"
    (cd build/cpp && ctest --output-on-failure)
    ran+=("C++ unit tests")
    # Kernel states, prepared objects and the striped affine kernel once more
    # under AddressSanitizer and LeakSanitizer: a buffer freed twice, never
    # freed, or read out of bounds fails the run.
    stage="C++ sanitizer state tests"
    echo "test.sh: building and running the sanitizer state tests (build/cpp-asan)"
    .venv/bin/cmake -S . -B build/cpp-asan -G Ninja -DQUORVAN_BUILD_MODULES=OFF \
        -DQUORVAN_BUILD_CPP_TESTS=ON -DQUORVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
    .venv/bin/cmake --build build/cpp-asan -j "$jobs" --target quorvan_state_tests \
        quorvan_tierd_state_tests
    ASAN_OPTIONS=detect_leaks=1 build/cpp-asan/tests/cpp/quorvan_state_tests --gtest_brief=1
    ASAN_OPTIONS=detect_leaks=1 build/cpp-asan/tests/cpp/quorvan_tierd_state_tests --gtest_brief=1
    ran+=("C++ sanitizer state tests")
elif [ "${CI:-}" = true ]; then
    stage="C++ unit tests"
    echo "error: GoogleTest headers missing" >&2; exit 1
else
    skipped+=("C++ unit tests and sanitizer state tests (no libgtest-dev)")
fi
command -v qemu-x86_64 >/dev/null 2>&1 ||
    skipped+=("older-processor tests under qemu (no qemu-user)")
command -v objdump >/dev/null 2>&1 ||
    skipped+=("disassembly checks (no binutils)")

stage="Python tests"
echo "test.sh: running the Python tests"
rc=0
.venv/bin/python -m pytest -q tests "$@" || rc=$?
ran+=("Python tests")
exit "$rc"
