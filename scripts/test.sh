#!/usr/bin/env bash
# Builds and runs every test: the Linux build (debug, with AddressSanitizer
# and UBSan), the Windows cross build under wine, the page tests in Chromium,
# the real window and a short fuzz run. Everything that scans this computer
# runs in a private network namespace, so the tests see only their own
# sockets. Needs root (or sudo) for the namespace and the package installs.
# Each stage prints its time; on two cores the whole run stays within 45
# minutes.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh test || exit 1

sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
# The private namespace: a loopback interface and nothing else.
isolated() { $sudo unshare -n -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"; }

passed=0 failed=0
record() {  # stage name, exit status, log file
  local n_pass n_fail
  n_pass=$(grep -Eo '[0-9]+ tests? passed|^# pass [0-9]+' "$3" | grep -Eo '[0-9]+' | tail -1)
  n_fail=$(grep -Eo 'tests failed out of [0-9]+|^# fail [0-9]+' "$3" | grep -Eo '[0-9]+' | tail -1)
  if grep -q 'tests failed out of' "$3"; then
    local total; total=$(grep -Eo 'tests failed out of [0-9]+' "$3" | grep -Eo '[0-9]+$' | tail -1)
    local fails; fails=$(grep -Eo '[0-9]+ tests failed out of' "$3" | grep -Eo '^[0-9]+' | tail -1)
    n_pass=$((total - fails)); n_fail=$fails
  fi
  n_pass=${n_pass:-0}; n_fail=${n_fail:-0}
  if [[ $2 -ne 0 && $n_fail -eq 0 ]]; then n_fail=1; fi
  passed=$((passed + n_pass)); failed=$((failed + n_fail))
  echo "== $1: status $2, $n_pass passed, $n_fail failed"
}

stage() {  # name, command...
  local name=$1; shift
  local log; log=$(mktemp)
  local began=$SECONDS
  echo "== $name"
  "$@" 2>&1 | tee "$log"
  record "$name" "${PIPESTATUS[0]}" "$log"
  echo "== $name took $((SECONDS - began)) s"
  rm -f "$log"
}

# A stage that mostly waits (the real window sits minimised for minutes)
# runs beside the next build; its output is shown when it is collected.
declare -A beside_pid beside_log beside_began
stage_beside() {  # name, command...
  local name=$1; shift
  beside_log[$name]=$(mktemp)
  beside_began[$name]=$SECONDS
  echo "== $name (running beside the next stages)"
  "$@" >"${beside_log[$name]}" 2>&1 &
  beside_pid[$name]=$!
}
collect() {  # name
  local name=$1 status=0
  wait "${beside_pid[$name]}" || status=$?
  echo "== $name"
  cat "${beside_log[$name]}"
  record "$name" "$status" "${beside_log[$name]}"
  echo "== $name took $((SECONDS - ${beside_began[$name]})) s (beside other stages)"
  rm -f "${beside_log[$name]}"
}

build() {  # preset
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

ctest_in_ns() {  # preset
  isolated env WINEDEBUG=-all ctest --preset "$1"
}

# One Linux build serves every Linux stage: the unit and end-to-end tests,
# the page tests and the real window all run the sanitizer build, so memory
# and undefined-behaviour faults show wherever a test reaches.
linux=ci-sanitize
bin="$root/build/$linux/app/kelvorn"
stage "linux build" build $linux
stage "linux tests" ctest_in_ns $linux
if [[ -x tests/window/run.sh ]]; then
  # The real window: Chromium under Xvfb, as a normal user. It spends most
  # of its ten minutes waiting with the window minimised; a step that hangs
  # fails the stage after 20 minutes instead of holding the run up.
  stage_beside "window lifetime" isolated timeout -k 30 1200 tests/window/run.sh "$bin"
fi
stage "windows build" build ci-windows
# The wine tests start in parallel; on a fresh machine each would create the
# wine prefix and its server at once, and one loses the race. Create it
# once, and wait for its server to end.
WINEDEBUG=-all wineboot -i >/dev/null 2>&1 && wineserver -w
stage "windows tests (wine)" ctest_in_ns ci-windows
if [[ -n ${beside_pid["window lifetime"]:-} ]]; then
  collect "window lifetime"
fi
if [[ -x tests/web/run.sh ]]; then
  # The npm packages come from the registry, which the private namespace
  # cannot reach: install them first.
  tests/web/run.sh --install || exit 1
  stage "page tests" isolated env KELVORN_BIN="$bin" tests/web/run.sh
fi
if [[ -x tests/fuzz/run.sh ]]; then
  stage "fuzz smoke run" tests/fuzz/run.sh
fi

echo
echo "all: $passed passed, $failed failed in $SECONDS s"
[[ $failed -eq 0 ]]
