#!/usr/bin/env bash
# Checks the release that scripts/release.sh left in build/release/dist/:
#
#   scripts/release-check.sh [--arch ARCH]
#
# ARCH: x86_64 (or amd64; the default) or aarch64 (or arm64). The programs
# of another architecture than the machine's run through qemu's emulator
# (scripts/emulation.sh); where it cannot be registered, the checks that
# run them are skipped, saying so.
#
#  - SHA256SUMS matches every artifact;
#  - every program in the tarball, the .deb and the .rpm is static (no
#    NEEDED entry, no interpreter), carries no debug information, and is
#    the same bytes in all three; the tarball's build-id tree holds the
#    debug information of each;
#  - the Debian package (scripts/package-check.sh, with the run checks
#    and, under root, the install check) and the RPM package
#    (scripts/rpm-check.sh);
#  - the programs on older Linux systems (scripts/old-linux-check.sh), for
#    this machine's architecture.
#
# Exits non-zero when anything is wrong, after reporting every failure.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=x86_64
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] || { echo "usage: $0 [--arch ARCH]" >&2; exit 2; }; arch=$2; shift 2 ;;
    --arch=*) arch=${1#--arch=}; shift ;;
    *) echo "usage: $0 [--arch ARCH]" >&2; exit 2 ;;
  esac
done
# shellcheck source=scripts/release-arch.sh
source scripts/release-arch.sh
release_arch "$arch" || exit 2
scripts/install-deps.sh --arch "$arch"

# shellcheck source=scripts/checks.sh
source scripts/checks.sh

dist=$PWD/build/release/dist
version=$(sed -nE 's/^project\(tarnwick VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
tarball=$dist/tarnwick-$version-linux-$arch.tar.gz
deb=$dist/tarnwick_${version}_$deb_arch.deb
rpm_file=$dist/tarnwick-$version-1.$rpm_arch.rpm
for artifact in "$tarball" "$deb" "$rpm_file" "$dist/SHA256SUMS"; do
  if [ ! -f "$artifact" ]; then
    echo "FAIL: no $artifact; run scripts/release.sh --arch $arch first" >&2
    exit 1
  fi
done

echo "== SHA256SUMS"
if (cd "$dist" && sha256sum --quiet -c SHA256SUMS); then
  for artifact in "$tarball" "$deb" "$rpm_file"; do
    grep -q " ${artifact##*/}\$" "$dist/SHA256SUMS" || fail "SHA256SUMS lacks ${artifact##*/}"
  done
  pass "every sum matches"
else
  fail "SHA256SUMS does not match the artifacts"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
top=$work/tarnwick-$version-linux-$arch
[ -d "$top" ] || fail "the tarball's top directory is not tarnwick-$version-linux-$arch"
dpkg-deb -x "$deb" "$work/deb"
mkdir "$work/rpm"
(cd "$work/rpm" && rpm2archive - <"$rpm_file" | tar -xzf -)

echo "== static programs"
for program in usr/sbin/tarnwick usr/bin/tarnwick-host sim/azcmagent-sim; do
  copies=("$top/$program")
  if [ "${program%%/*}" = usr ]; then copies+=("$work/deb/$program" "$work/rpm/$program"); fi
  for copy in "${copies[@]}"; do
    where=${copy#"$work"/}
    if [ ! -f "$copy" ]; then
      fail "$where is missing"
      continue
    fi
    needed=$(readelf -d "$copy" | grep '(NEEDED)' | sed 's/.*\[\(.*\)\]/\1/' | tr '\n' ' ' || true)
    interp=$(readelf -l "$copy" | grep -o 'interpreter: [^]]*' || true)
    debug=$(readelf -S "$copy" | grep -o '\.debug_[a-z]*' | head -n 1 || true)
    if [ -n "$needed" ] || [ -n "$interp" ]; then
      fail "$where is not static: needs '$needed' $interp"
    elif [ -n "$debug" ]; then
      fail "$where holds debug information ($debug)"
    else
      pass "$where: static, no debug information"
    fi
    cmp -s "$copy" "$top/$program" || fail "$where differs from the tarball's $program"
  done
  id=$(readelf -n "$top/$program" | sed -n 's/^[[:space:]]*Build ID: //p')
  debug_file=$top/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  if [ -n "$id" ] && [ -f "$debug_file" ] && readelf -S "$debug_file" | grep -q '\.debug_info' &&
    [ "$(readelf -n "$debug_file" | sed -n 's/^[[:space:]]*Build ID: //p')" = "$id" ]; then
    pass "$program: debug information in usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  else
    fail "$program: no debug file for build id '$id' in the tarball"
  fi
done

# Whether the programs run here: at once on this machine's architecture,
# emulated on another.
run_check=1
if [ "$arch" != "$(uname -m)" ]; then
  echo "== emulation"
  status=0
  scripts/emulation.sh "$arch" || status=$?
  if [ $status -eq 3 ]; then
    echo "skipped: running the $arch programs (no emulation, see above)"
    run_check=0
  elif [ $status -ne 0 ]; then
    fail "scripts/emulation.sh $arch: exit status $status"
    run_check=0
  fi
fi

echo "== the Debian package"
TARNWICK_PACKAGE_RUN_CHECK=$run_check scripts/package-check.sh --arch "$arch" "$deb" \
  "$top/sim/azcmagent-sim" || fail "the Debian package (see above)"

echo "== the RPM package"
TARNWICK_PACKAGE_RUN_CHECK=$run_check scripts/rpm-check.sh --arch "$arch" "$rpm_file" "$deb" \
  "$top/sim/azcmagent-sim" || fail "the RPM package (see above)"

echo "== older Linux systems"
if [ "$arch" = "$(uname -m)" ]; then
  scripts/old-linux-check.sh "$tarball" "build/release/$arch/tools/old-kernel-sim/old-kernel-sim" ||
    fail "older Linux systems (see above)"
else
  echo "skipped: for $arch programs on this $(uname -m) machine (scripts/emulated-check.sh runs" \
    "them under emulation)"
fi

if [ $failures -ne 0 ]; then
  echo "== $failures release check(s) failed" >&2
  exit 1
fi
echo "== release checks passed: $arch $version"
