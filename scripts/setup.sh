#!/usr/bin/env bash
# Installs what building and testing Kelvorn needs on Debian 12, skipping
# what is already there. Usage: scripts/setup.sh [build|release|test]
set -euo pipefail

want=(cmake ninja-build g++ pkg-config libboost1.81-dev nlohmann-json3-dev libcurl4-openssl-dev
      zlib1g-dev libgtest-dev libbenchmark-dev libssl-dev ca-certificates python3)
case "${1:-build}" in
  release)
    want+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev) ;;
  test)
    # promtool (from prometheus) reads the metrics output; python3-yaml reads
    # the package manifests back; poppler-utils reads the printed page back.
    want+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 iproute2 util-linux
           chromium nodejs npm clang-16 libclang-rt-16-dev python3
           xvfb openbox xdotool passwd chromium-sandbox prometheus python3-yaml poppler-utils) ;;
esac

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# A node from elsewhere (nvm, a tarball) serves as well as Debian's.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}")
  missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]:-}"

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
