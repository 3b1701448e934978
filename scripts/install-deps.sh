#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Does nothing when all of them are present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libcli11-dev libagg-dev libpolyclipping-dev libdeflate-dev libspng-dev
  libzip-dev ziptool nlohmann-json3-dev libexpat1-dev libcurl4-openssl-dev
  libgoogle-perftools-dev libstb-dev libabsl-dev libfast-float-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev unzip time
  clang libclang-rt-14-dev
  chromium python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
