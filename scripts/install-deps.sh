#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools use, only
# those that are missing. Needs root (or sudo) when something is missing.
#
#   scripts/install-deps.sh [--arch ARCH]
#
# With an ARCH other than this machine's (scripts/release-arch.sh names
# them), also what building for it and running its programs here take:
# Debian's cross compiler, ICU and GoogleTest of that architecture through
# multiarch (dpkg --add-architecture), and qemu's user-mode emulator with
# binfmt-support, which registers it with the kernel.
set -euo pipefail
cd "$(dirname "$0")/.."

target=
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] || { echo "usage: $0 [--arch ARCH]" >&2; exit 2; }; target=$2; shift 2 ;;
    --arch=*) target=${1#--arch=}; shift ;;
    *) echo "usage: $0 [--arch ARCH]" >&2; exit 2 ;;
  esac
done

packages=(
  cmake ninja-build g++ clang clang-14 libclang-rt-14-dev lld
  libicu-dev libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  clang-format clang-tidy
  sudo procps dpkg-dev file groff-base
  rpm debootstrap wget
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
foreign=
if [ -n "$target" ]; then
  # shellcheck source=scripts/release-arch.sh
  source scripts/release-arch.sh
  release_arch "$target" || exit 2
  if [ "$deb_arch" != "$(dpkg --print-architecture)" ]; then
    foreign=$deb_arch
    packages+=(
      "g++-$gnu_type" "libicu-dev:$deb_arch" "libgtest-dev:$deb_arch" "libgmock-dev:$deb_arch"
      qemu-user-static binfmt-support
    )
  fi
fi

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
if [ -n "$foreign" ] && ! dpkg --print-foreign-architectures | grep -qx "$foreign"; then
  echo "adding the architecture $foreign to dpkg (multiarch)"
  "${as_root[@]}" dpkg --add-architecture "$foreign"
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
