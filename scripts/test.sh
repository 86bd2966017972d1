#!/usr/bin/env bash
# Sets everything up, then runs the C++ unit tests and the Python tests
# (including the older-processor smoke test under qemu).
set -euo pipefail
cd "$(dirname "$0")/.."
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
