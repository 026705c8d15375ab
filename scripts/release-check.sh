#!/usr/bin/env bash
# Checks the release that scripts/release.sh left in build/release/dist/:
#
#   scripts/release-check.sh [--arch ARCH] [PART...]
#
# ARCH: x86_64 (or amd64; the default) or aarch64 (or arm64). The programs
# of another architecture than the machine's run through qemu's emulator
# (scripts/emulation.sh); where it cannot be registered, the checks that
# run them are skipped, saying so. The parts, all of them by default (CTest
# runs each as a test of its own, label package):
#
#  artifacts      SHA256SUMS matches every artifact; every program in the
#                 tarball, the .deb and the .rpm is static (no NEEDED entry,
#                 no interpreter), carries no debug information, and is the
#                 same bytes in all three; the tarball's build-id tree holds
#                 the debug information of each;
#  deb            the Debian package (scripts/package-check.sh, with the run
#                 checks);
#  deb-installed  the Debian package installed, run and purged
#                 (scripts/package-install-check.sh; needs root);
#  rpm            the RPM package (scripts/rpm-check.sh);
#  older-linux    the programs on older Linux systems
#                 (scripts/old-linux-check.sh), for this machine's
#                 architecture.
#
# Exits non-zero when anything is wrong, after reporting every failure; 77
# when every part was skipped (a package missing, no release built, no
# root for the only part asked for).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/release-arch.sh
source scripts/release-arch.sh
# shellcheck source=scripts/checks.sh
source scripts/checks.sh

usage() { echo "usage: $0 [--arch ARCH] [artifacts|deb|deb-installed|rpm|older-linux]..." >&2; exit 2; }
release_arch_option x86_64 "$@" || usage
all_parts=(artifacts deb deb-installed rpm older-linux)
parts=("${args[@]}")
for part in "${parts[@]}"; do
  [[ " ${all_parts[*]} " == *" $part "* ]] || usage
done
[ ${#parts[@]} -gt 0 ] || parts=("${all_parts[@]}")
asked() { [[ " ${parts[*]} " == *" $1 "* ]]; }
scripts/install-deps.sh --check --arch "$arch" package emulation || exit

dist=$PWD/build/release/dist
version=$(project_version)
tarball=$dist/tarnwick-$version-linux-$arch.tar.gz
deb=$dist/tarnwick_${version}_$deb_arch.deb
rpm_file=$dist/tarnwick-$version-1.$rpm_arch.rpm
for artifact in "$tarball" "$deb" "$rpm_file" "$dist/SHA256SUMS"; do
  [ -f "$artifact" ] || skip "no $artifact; run scripts/release.sh --arch $arch first"
done

# The parts that came to a verdict; with none, the check was skipped.
checked=0
# part NAME COMMAND...: runs COMMAND as the part NAME; its exit status 77
# skips the part.
part() {
  local name=$1 status=0
  shift
  echo "== $name"
  "$@" || status=$?
  if [ $status -eq $skipped ]; then
    echo "skipped: $name (see above)"
    return 0
  fi
  checked=$((checked + 1))
  [ $status -eq 0 ] || fail "$name (see above)"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
top=$work/tarnwick-$version-linux-$arch
sim=$top/sim/azcmagent-sim

check_artifacts() {
  if (cd "$dist" && sha256sum --quiet -c SHA256SUMS); then
    for artifact in "$tarball" "$deb" "$rpm_file"; do
      grep -q " ${artifact##*/}\$" "$dist/SHA256SUMS" || fail "SHA256SUMS lacks ${artifact##*/}"
    done
    pass "every sum matches"
  else
    fail "SHA256SUMS does not match the artifacts"
  fi
  [ -d "$top" ] || fail "the tarball's top directory is not tarnwick-$version-linux-$arch"
  dpkg-deb -x "$deb" "$work/deb"
  mkdir "$work/rpm"
  (cd "$work/rpm" && rpm2archive - <"$rpm_file" | tar -xzf -)
  local program copy copies where needed interp debug id debug_file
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
}
if asked artifacts; then
  part "SHA256SUMS, static programs, debug information" check_artifacts
fi

# Whether the programs run here: at once on this machine's architecture,
# emulated on another.
run_check=1
if [ "$arch" != "$(uname -m)" ] && { asked deb || asked deb-installed || asked rpm; }; then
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

if asked deb; then
  part "the Debian package" env TARNWICK_PACKAGE_RUN_CHECK=$run_check \
    scripts/package-check.sh --arch "$arch" "$deb"
fi
if asked deb-installed; then
  if [ $run_check = 1 ]; then
    part "the Debian package installed" scripts/package-install-check.sh "$deb" "$sim"
  else
    echo "skipped: the Debian package installed (its programs do not run here)"
  fi
fi
if asked rpm; then
  part "the RPM package" env TARNWICK_PACKAGE_RUN_CHECK=$run_check \
    scripts/rpm-check.sh --arch "$arch" "$rpm_file" "$deb" "$sim"
fi
if asked older-linux; then
  if [ "$arch" = "$(uname -m)" ]; then
    part "older Linux systems" scripts/old-linux-check.sh "$tarball" \
      "build/release/$arch/tools/old-kernel-sim/old-kernel-sim"
  else
    echo "skipped: older Linux systems, for $arch programs on this $(uname -m) machine" \
      "(scripts/emulated-check.sh runs them under emulation)"
  fi
fi

if [ $failures -ne 0 ]; then
  echo "== $failures release check(s) failed" >&2
  exit 1
fi
[ $checked -gt 0 ] || skip "every part of the release check ($arch: ${parts[*]})"
echo "== release checks passed: $arch $version (${parts[*]})"
