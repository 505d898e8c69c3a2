#!/bin/sh
# Runs the page's browser tests with node's test runner and Debian's chromium
# (/usr/bin/chromium). The tests against the real program run only when
# KELVORN_BIN names it and the suite runs in a private network namespace.
#
#   tests/web/run.sh            install the npm packages if missing, then test
#   tests/web/run.sh --install  only install them (needs the npm registry, so
#                               run it before entering a private namespace)
set -e
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  if ! npm ci --no-audit --no-fund; then
    echo "tests/web: could not install the npm packages; run tests/web/run.sh --install with network access first" >&2
    exit 1
  fi
fi
[ "${1:-}" = "--install" ] && exit 0
exec node --test --test-reporter=tap --test-concurrency=1 ./*.test.mjs
