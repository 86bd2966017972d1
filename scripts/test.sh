#!/usr/bin/env bash
# Sets everything up, then runs the C++ unit tests and the Python tests
# (including the older-processor smoke test under qemu).
set -euo pipefail
cd "$(dirname "$0")/.."

# System tools that only the tests need: GoogleTest for the C++ unit tests,
# qemu-user for the older-processor runs, binutils for the disassembly check.
# Installed when run as root on Debian; otherwise the tests that need them
# are skipped (CI fails instead).
need_pkgs=()
command -v qemu-x86_64 >/dev/null 2>&1 || need_pkgs+=(qemu-user)
[ -f /usr/include/gtest/gtest.h ] || need_pkgs+=(libgtest-dev)
command -v objdump >/dev/null 2>&1 || need_pkgs+=(binutils)
if [ ${#need_pkgs[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_pkgs[@]}" >/dev/null
    else
        echo "note: not installed: ${need_pkgs[*]}; the tests that need them are skipped" >&2
    fi
fi

bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
if [ -f /usr/include/gtest/gtest.h ]; then
    .venv/bin/cmake -S . -B build/cpp -G Ninja -DQUORVAN_BUILD_MODULES=OFF \
        -DQUORVAN_BUILD_CPP_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
        -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
    .venv/bin/cmake --build build/cpp -j "$jobs"
    (cd build/cpp && ctest --output-on-failure)
    # Kernel states, prepared objects and the striped affine kernel once more
    # under AddressSanitizer and LeakSanitizer: a buffer freed twice, never
    # freed, or read out of bounds fails the run.
    .venv/bin/cmake -S . -B build/cpp-asan -G Ninja -DQUORVAN_BUILD_MODULES=OFF \
        -DQUORVAN_BUILD_CPP_TESTS=ON -DQUORVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPython_EXECUTABLE="$PWD/.venv/bin/python" >/dev/null
    .venv/bin/cmake --build build/cpp-asan -j "$jobs" --target quorvan_state_tests \
        quorvan_tierd_state_tests
    ASAN_OPTIONS=detect_leaks=1 build/cpp-asan/tests/cpp/quorvan_state_tests --gtest_brief=1
    ASAN_OPTIONS=detect_leaks=1 build/cpp-asan/tests/cpp/quorvan_tierd_state_tests --gtest_brief=1
elif [ "${CI:-}" = true ]; then
    echo "error: GoogleTest headers missing" >&2; exit 1
fi

.venv/bin/python -m pytest -q tests "$@"
