#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are skipped, so it is cheap to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # applies cmake/patches/ to JUCE's VST3 client at configure time
  patch
  # framework and its own system dependencies
  juce-modules-source juce-tools
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
  libxcursor-dev libxcomposite-dev libgl-dev libcurl4-gnutls-dev
  # DSP and device libraries
  libfftw3-dev libmysofa-dev zlib1g-dev libhidapi-dev libboost-math-dev libqhull-dev
  # the MIT KEMAR SOFA file (/usr/share/libmysofa) that the monitor's conversion tests read
  libmysofa1
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev
  xvfb xauth liblo-tools
  # locale sources: tests generate a comma-decimal locale when none is installed
  locales
  # typefaces the editors embed or resolve
  fonts-play fonts-liberation2 fontconfig
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
