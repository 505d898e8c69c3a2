#!/bin/sh
# Soak of the loopback web service: 200 keep-alive clients for 60 s against
# the real handler tree over 1,000 fake rows with scans running back to back.
# Runs inside a private network namespace, so nothing leaves loopback.
#
#   tests/soak/run_soak.sh [build-dir] [seconds] [clients]
# Default build dir: build/sanitize (cmake --preset sanitize); the program is
# built there when missing (ninja kelvorn_soak).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/sanitize}
seconds=${2:-60}
clients=${3:-200}
[ -x "$build/tests/soak/kelvorn_soak" ] || ninja -C "$build" -j2 kelvorn_soak
# Leak checking stays on; a report makes the run fail.
exec unshare -n sh -c "ip link set lo up && '$build/tests/soak/kelvorn_soak' --seconds $seconds --clients $clients --rows 1000"
