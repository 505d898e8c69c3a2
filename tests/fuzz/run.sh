#!/usr/bin/env bash
# A short libFuzzer run over request-body decoding (settings and action
# records). Needs clang 16 with its sanitizer runtime.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-30}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 \
  -DKELVORN_FUZZ=ON -DKELVORN_TESTS=OFF >/dev/null
cmake --build build/fuzz --target readbody_fuzz
mkdir -p build/fuzz/corpus
build/fuzz/server/api/readbody_fuzz -max_total_time="$seconds" -max_len=4096 build/fuzz/corpus
