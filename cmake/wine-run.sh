#!/usr/bin/env bash
# Runs one Windows test program under wine, as the test runner's emulator.
# A program that starts just as wine's server, idle since the previous
# program ended, shuts down loses its connection to it before any of its
# own code runs ("wine client error:0: recvmsg: Connection reset by peer").
# Only then is it started once more; every other failure stands.
err=$(mktemp) || exit 1
trap 'rm -f "$err"' EXIT
for attempt in 1 2; do
  : >"$err"
  wine "$@" 2> >(tee "$err" >&2)
  status=$?
  wait $!  # the copy of the error output is complete
  if [[ $status -eq 0 || $attempt -eq 2 ]] || ! grep -q '^wine client error:' "$err"; then
    exit "$status"
  fi
  echo "wine-run: wine lost its server before the program ran; starting it once more" >&2
  sleep 1
done
