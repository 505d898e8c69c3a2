#!/usr/bin/env bash
# Builds the Windows release twice, from scratch, in two folders, and
# compares the results: the zips, and the executables inside, must be the
# same bytes. Takes two full Windows builds (about 20 minutes on two cores),
# so it is not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
export TZ=UTC
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)
export SOURCE_DATE_EPOCH
# A compiler cache would hand the second build the first one's objects.
export CCACHE_DISABLE=1
for side in a b; do
  dir=build/reproducible-$side
  rm -rf "$dir"
  cmake --preset windows-release -B "$dir" >/dev/null
  cmake --build "$dir"
  (cd "$dir" && cpack -G ZIP >/dev/null)
done
status=0
for f in app/kelvorn.exe release/SHA256SUMS; do
  if cmp -s "build/reproducible-a/$f" "build/reproducible-b/$f"; then
    echo "same: $f  $(sha256sum "build/reproducible-a/$f" | cut -c1-64)"
  else
    echo "DIFFERENT: $f"
    status=1
  fi
done
for zip in build/reproducible-a/release/*.zip; do
  name=$(basename "$zip")
  if cmp -s "$zip" "build/reproducible-b/release/$name"; then
    echo "same: release/$name  $(sha256sum "$zip" | cut -c1-64)"
  else
    echo "DIFFERENT: release/$name"
    status=1
  fi
done
exit $status
