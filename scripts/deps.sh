#!/usr/bin/env bash
# Installs every Debian package that building, testing and running need.
#   scripts/deps.sh          build, tests, benchmarks, the game
#   scripts/deps.sh fuzz     the above and clang with libFuzzer (tests/fuzz/run.sh)
# Quick when everything is present: apt-get runs only for missing packages.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config ccache git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libfmt-dev libcli11-dev libasio-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libpng-dev libedit-dev zlib1g-dev
  libsdl2-dev libepoxy-dev libglm-dev libimgui-dev libopenal-dev
  xvfb xauth iproute2 xdotool imagemagick
  fonts-inter
)

# Only the long fuzzing needs a second compiler: a fresh CI machine skips it.
if [ "${1:-}" = "fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "installing: ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
