#!/usr/bin/env bash
# The Debian packages the build, the tests and the tools use, by group, and
# the one place that installs them. scripts/demo.sh and scripts/test.sh
# install what is missing; every other script only checks for what it uses
# and, when something is missing, says what and how to install it.
#
#   scripts/install-deps.sh [--arch ARCH]... [GROUP...]
#       installs what is missing of the groups (default: all of them).
#       Needs root (or sudo) when something is missing.
#   scripts/install-deps.sh --check [--arch ARCH]... [GROUP...]
#       installs nothing: exits 0 when every package of the groups is
#       there, else names the missing ones and the command that installs
#       them, and exits 77 (CTest's skip status of the project's tests).
#
# The groups:
#   build       compilers, libraries, the man page tools: what the presets,
#               scripts/demo.sh and the tests build and run with
#   lint        clang-format and clang-tidy
#   package     dpkg-dev, rpm and sudo's visudo and cvtsudoers: making and
#               checking the packages
#   older-linux debootstrap and wget: the Debian 11 root of the older-Linux
#               check
#   bench       Google Benchmark and python3, which writes the report
#   cross       for each ARCH other than this machine's: Debian's cross
#               compiler, and ICU and GoogleTest of that architecture
#               through multiarch (dpkg --add-architecture)
#   emulation   for each ARCH other than this machine's: qemu's user-mode
#               emulator with binfmt-support, which registers it with the
#               kernel
# ARCH is any name of scripts/release-arch.sh, or all (every architecture a
# release is built for).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/release-arch.sh
source scripts/release-arch.sh

usage() {
  echo "usage: $0 [--check] [--arch ARCH]... [build|lint|package|older-linux|bench|cross|emulation]..." >&2
  exit 2
}

check=false
arches=()
groups=()
while [ $# -gt 0 ]; do
  case $1 in
    --check) check=true; shift ;;
    --arch) [ $# -ge 2 ] || usage; arches+=("$2"); shift 2 ;;
    --arch=*) arches+=("${1#--arch=}"); shift ;;
    build | lint | package | older-linux | bench | cross | emulation) groups+=("$1"); shift ;;
    *) usage ;;
  esac
done
named=("${groups[@]}")
[ ${#groups[@]} -gt 0 ] || groups=(build lint package older-linux bench cross emulation)
if [ ${#arches[@]} -eq 1 ] && [ "${arches[0]}" = all ]; then arches=("${release_arches[@]}"); fi

# The architectures other than this machine's, by Debian's name.
foreign=()
for a in "${arches[@]}"; do
  release_arch "$a" || exit 2
  [ "$deb_arch" = "$(dpkg --print-architecture)" ] || foreign+=("$deb_arch:$gnu_type")
done

packages=()
for group in "${groups[@]}"; do
  case $group in
    build)
      packages+=(cmake ninja-build g++ clang clang-14 libclang-rt-14-dev lld libicu-dev libgtest-dev
        libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev sudo procps file groff-base) ;;
    lint) packages+=(clang-format clang-tidy) ;;
    package) packages+=(dpkg-dev rpm file groff-base sudo) ;;
    older-linux) packages+=(debootstrap wget) ;;
    bench) packages+=(libbenchmark-dev python3) ;;
    cross)
      for f in "${foreign[@]}"; do
        packages+=("g++-${f#*:}" "libicu-dev:${f%%:*}" "libgtest-dev:${f%%:*}" "libgmock-dev:${f%%:*}")
      done ;;
    emulation) [ ${#foreign[@]} -eq 0 ] || packages+=(qemu-user-static binfmt-support) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -gt 0 ] || exit 0

if $check; then
  command=(scripts/install-deps.sh)
  for a in "${arches[@]}"; do command+=(--arch "$a"); done
  command+=("${named[@]}")
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: ${command[*]}" >&2
  exit 77
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "installing: ${missing[*]}"
for f in "${foreign[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "${f%%:*}"; then
    echo "adding the architecture ${f%%:*} to dpkg (multiarch)"
    "${as_root[@]}" dpkg --add-architecture "${f%%:*}"
  fi
done
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
