#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools use, only
# those that are missing. Needs root (or sudo) when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-14 libclang-rt-14-dev lld
  libicu-dev libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  clang-format clang-tidy
  sudo procps dpkg-dev file groff-base
  rpm debootstrap wget
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
