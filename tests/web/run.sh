#!/bin/sh
# Runs the page's browser tests with node's test runner and Debian's chromium.
# The tests against the real program run only when KELVORN_BIN names it.
set -e
cd "$(dirname "$0")"
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund
fi
exec node --test --test-concurrency=1 ./*.test.mjs
