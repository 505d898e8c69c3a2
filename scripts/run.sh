#!/usr/bin/env bash
# Builds Kelvorn (Linux release) and starts it; arguments go to kelvorn.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cmake --preset release >/dev/null
cmake --build --preset release --target kelvorn
exec build/release/app/kelvorn "$@"
