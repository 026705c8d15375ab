#!/usr/bin/env bash
# Builds a release from the checkout and leaves in build/release/dist/:
#
#   tarnwick-<version>-linux-<arch>.tar.gz   the programs, the manual pages,
#       the example configuration, the sudoers example and the docs, laid
#       out as on the host (usr/, etc/); the programs' debug information as
#       a build-id tree (usr/lib/debug/.build-id/), where gdb looks for it;
#       and the simulated tool (sim/azcmagent-sim), to try a host without
#       the real one
#   tarnwick_<version>_<deb-arch>.deb        the Debian package
#   tarnwick-<version>-1.<arch>.rpm          the RPM package
#   SHA256SUMS                               the sums of every file above
#
# usage: scripts/release.sh [--arch ARCH]
#
# ARCH: x86_64 (or amd64; the default) or aarch64 (or arm64), named in
# scripts/release-arch.sh. A release for another architecture than the
# machine's is cross-built with Debian's cross compiler (the toolchain file
# of preset release-<arch>); its build also makes the unit tests that
# scripts/emulated-check.sh runs under emulation.
#
# The programs are static and optimised (preset release-<arch>); the same
# stripped programs are in all three artifacts, their debug information
# only in the tarball. The version is the project's (CMakeLists.txt).
# SHA256SUMS covers every release artifact in dist/, of each architecture.
# The artifacts of ARCH that an earlier run left are removed first, so that
# a release that fails or cannot be built here leaves none behind.
#
# Exits 77 when a package the build uses is missing, naming it.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/release-arch.sh
source scripts/release-arch.sh
# shellcheck source=scripts/checks.sh
source scripts/checks.sh

usage() { echo "usage: $0 [--arch x86_64|aarch64]"; }
case " $* " in *" -h "* | *" --help "*) usage; exit 0 ;; esac
release_arch_option x86_64 "$@" || { usage >&2; exit 2; }
[ ${#args[@]} -eq 0 ] || { usage >&2; exit 2; }

version=$(project_version)
build=build/release/$arch
dist=build/release/dist
preset=release-$arch
name=tarnwick-$version-linux-$arch
rm -f "$dist/$name.tar.gz" "$dist"/tarnwick_"$version"_"$deb_arch".deb \
  "$dist"/tarnwick-"$version"-1."$rpm_arch".rpm

scripts/install-deps.sh --check --arch "$arch" build package cross || exit

echo "== configure and build: $preset"
# The packages carry the target's architecture, not the build machine's.
cmake --preset "$preset" -DTARNWICK_WERROR=ON -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$deb_arch" \
  -DCPACK_RPM_PACKAGE_ARCHITECTURE="$rpm_arch" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
strip=$(cache_value CMAKE_STRIP)
objcopy=$(cache_value CMAKE_OBJCOPY)
[ -n "$strip" ] && [ -n "$objcopy" ] || {
  echo "release.sh: no strip or objcopy in $build/CMakeCache.txt" >&2
  exit 1
}
mkdir -p "$dist"

echo "== packages"
rm -f "$build"/tarnwick_*.deb "$build"/tarnwick-*.rpm
(cd "$build" && cpack -G DEB >/dev/null && cpack -G RPM >/dev/null)
mv "$build"/tarnwick_"$version"_"$deb_arch".deb "$build"/tarnwick-"$version"-1."$rpm_arch".rpm "$dist/"

echo "== tarball"
stage=$build/stage
rm -rf "$stage"
DESTDIR=$PWD/$stage/$name cmake --install "$build" >/dev/null
mkdir -p "$stage/$name/sim"
cp "$build/tools/azcmagent-sim/azcmagent-sim" "$stage/$name/sim/"
# Each program's debug information goes to the build-id tree; the program
# is stripped as CPack strips the packages' copies, so that all three
# artifacts hold the same bytes and one debug file serves them all.
for program in usr/sbin/tarnwick usr/bin/tarnwick-host sim/azcmagent-sim; do
  path=$stage/$name/$program
  id=$(readelf -n "$path" | sed -n 's/^[[:space:]]*Build ID: //p')
  [ -n "$id" ] || { echo "release.sh: $program has no build id" >&2; exit 1; }
  debug=$stage/$name/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  mkdir -p "$(dirname "$debug")"
  "$objcopy" --only-keep-debug --compress-debug-sections "$path" "$debug"
  chmod 0644 "$debug"
  "$strip" "$path"
done
epoch=$(git log -1 --format=%ct 2>/dev/null || date +%s)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$stage" -cf - "$name" |
  gzip -9n >"$dist/$name.tar.gz"

(cd "$dist" && find . -maxdepth 1 -type f -name 'tarnwick[-_]*' -printf '%f\n' | sort |
  xargs sha256sum -- >SHA256SUMS)
echo "== release $version for $arch in $dist:"
(cd "$dist" && ls -l -- *"$arch"* *"$deb_arch"* SHA256SUMS | sort -u)
