#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run Corvenna; does nothing when all
# of them are present. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-multimedia-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins
  libcurl4-openssl-dev libssl-dev zlib1g-dev openssl ca-certificates
  libpsl-dev libidn2-dev libisal-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libgumbo-dev
  clang libclang-rt-14-dev
  libxlsxwriter-dev
  xvfb xauth python3 python3-openpyxl parallel
  desktop-file-utils appstream file
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
