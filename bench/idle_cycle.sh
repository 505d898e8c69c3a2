#!/bin/sh
# CPU time of one scan cycle at 1,000 rows that do not change, with the
# handler tree watching the monitor as the program does: the cycle itself
# (fake discovery, probes that answer at once) and what each change of the
# monitor costs the server (the snapshot's encoding and gzip). Inside a
# private network namespace; nothing is sent anywhere.
#
#   bench/idle_cycle.sh [build-dir] [cycles] [runs]
# Default build dir: build/release (cmake --preset release); the program is
# built there when missing (ninja kelvorn_soak).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cycles=${2:-300}
runs=${3:-5}
[ -x "$build/tests/soak/kelvorn_soak" ] || ninja -C "$build" -j2 kelvorn_soak
exec unshare -n sh -c "
  ip link set lo up
  for i in \$(seq $runs); do '$build/tests/soak/kelvorn_soak' --cycles $cycles --rows 1000; done
"
