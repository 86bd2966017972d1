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
elif [ "${CI:-}" = true ]; then
    echo "error: GoogleTest headers missing" >&2; exit 1
fi

.venv/bin/python -m pytest -q tests "$@"
