#!/usr/bin/env bash
# Sets everything up, then runs a short demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "demo: running scripts/demo.py"
.venv/bin/python scripts/demo.py
