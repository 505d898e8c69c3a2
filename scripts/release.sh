#!/usr/bin/env bash
# Builds the Windows release in one command: build/windows-release/release/
# gets kelvorn-<version>-windows-x64.zip (kelvorn.exe and README.txt),
# SHA256SUMS, and the winget and Scoop manifests under packaging/.
#
# Two runs on the same commit give the same bytes: the executable carries no
# link time, and every file in the zip carries the commit's time (CPack
# reads SOURCE_DATE_EPOCH), written as UTC.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
export TZ=UTC
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)
export SOURCE_DATE_EPOCH
cmake --workflow --preset windows-release
out=build/windows-release/release
echo
(cd "$out" && sha256sum -c SHA256SUMS && find . -type f | sort)
