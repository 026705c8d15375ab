#!/usr/bin/env bash
# The release programs on older Linux systems than the build machine's:
#
#   scripts/old-linux-check.sh TARBALL OLD_KERNEL_SIM [TEST_BUILD_DIR]
#
# TARBALL is a release tarball of this machine's architecture, OLD_KERNEL_SIM
# the program that runs a command with Linux 3.10's system calls only
# (tools/old-kernel-sim), TEST_BUILD_DIR a build with the tests (default
# build/default), whose end-to-end suites are run against the release plugin.
#
#  1. A Debian 11 root (glibc 2.31), made with debootstrap --variant=minbase
#     from the Debian package registry and kept in TARNWICK_CACHE_DIR
#     (default /var/cache/tarnwick) for later runs. In it, with the
#     tarball's files and the simulated tool as /opt/azcmagent/bin/azcmagent,
#     the example configuration as it is installed: both keys are served;
#     the set-up check for the user nobody finds no problem; a tool that
#     hangs ends at its deadline, and nothing of it is left.
#  2. An empty root: only the three programs, /tmp and /dev/null. Both keys
#     are served.
#  3. Linux 3.10's system calls (RHEL 7's kernel line): every later call
#     fails with ENOSYS. Both keys are served; a tool that hangs ends at its
#     deadline, and nothing of it is left; the end-to-end suites (Terminate
#     with a tool still running among them) pass against the release plugin.
#
# Needs root (chroot, mount); without it, says so and exits 77. Says so,
# and goes on with the rest, when the registry cannot be reached.
# Exits non-zero when anything is wrong, after reporting every failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/checks.sh
source scripts/checks.sh

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 TARBALL OLD_KERNEL_SIM [TEST_BUILD_DIR]" >&2
  exit 2
fi
tarball=$(realpath "$1")
old_kernel=$(realpath "$2")
tests=$(realpath -m "${3:-build/default}")
[ "$(id -u)" -eq 0 ] || skip "the older-Linux checks need root (chroot, mount)"

work=$(mktemp -d)
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

tar -xzf "$tarball" -C "$work"
release=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'tarnwick-*')
plugin=$release/usr/sbin/tarnwick
host=$release/usr/bin/tarnwick-host
sim=$release/sim/azcmagent-sim
conf=/etc/zureva/zureva_agent2.d/plugins.d/tarnwick.conf
keys=(tarnwick.check tarnwick.show)

# both_keys NAME COMMAND...: COMMAND (a tarnwick-host run) serves both keys.
both_keys() {
  local name=$1 status=0 out
  shift
  out=$(timeout 60 "$@" "${keys[@]}" 2>&1) || status=$?
  if [ $status -eq 0 ] && grep -q '^tarnwick.check: {' <<<"$out" &&
    grep -q '^tarnwick.show: {' <<<"$out"; then
    pass "$name: both keys served"
  else
    fail "$name: both keys: status $status, output:
$out"
  fi
}

echo "== Debian 11 (glibc 2.31)"
cache=${TARNWICK_CACHE_DIR:-/var/cache/tarnwick}
bullseye=$cache/debian-11-minbase
if [ ! -e "$bullseye/.complete" ] && ! scripts/install-deps.sh --check older-linux; then
  fail "no Debian 11 root in $bullseye, and none can be made here (see above)"
elif [ ! -e "$bullseye/.complete" ]; then
  mirror=
  for m in http://deb.debian.org/debian http://archive.debian.org/debian; do
    if wget -q -T 20 -t 2 -O /dev/null "$m/dists/bullseye/Release"; then
      mirror=$m
      break
    fi
  done
  if [ -n "$mirror" ]; then
    echo "making $bullseye with debootstrap from $mirror (kept for later runs)"
    rm -rf "$bullseye.new"
    mkdir -p "$cache"
    if debootstrap --variant=minbase bullseye "$bullseye.new" "$mirror" >"$work/debootstrap.log" 2>&1; then
      rm -rf "$bullseye"
      mv "$bullseye.new" "$bullseye"
      touch "$bullseye/.complete"
    else
      fail "debootstrap bullseye failed: $(tail -n 5 "$work/debootstrap.log")"
    fi
  else
    echo "skipped: the Debian package registry (deb.debian.org, archive.debian.org) cannot be" \
      "reached, so there is no Debian 11 root to run in"
  fi
fi
if [ -e "$bullseye/.complete" ]; then
  root=$work/debian-11
  cp -a "$bullseye" "$root"
  cp -a "$release/usr" "$release/etc" "$root/"
  install -D -m 0755 "$sim" "$root/opt/azcmagent/bin/azcmagent"
  mount -t proc proc "$root/proc"
  mounted+=("$root/proc")
  [ -c "$root/dev/null" ] || { rm -f "$root/dev/null"; mknod -m 0666 "$root/dev/null" c 1 3; }
  echo "in the root: $(chroot "$root" ldd --version | head -n 1)"
  both_keys "Debian 11" chroot "$root" /usr/bin/tarnwick-host -c "$conf"
  # That run was root's and left a start marker of root's, which a plugin
  # run as nobody cannot rewrite: the check below would rightly say so.
  rm -f "$root/tmp/zrv-tarnwick-start.log"
  status=0
  out=$(timeout 120 chroot "$root" /usr/bin/tarnwick-host --check-setup -c "$conf" --user nobody 2>&1) ||
    status=$?
  if [ $status -eq 0 ]; then
    pass "Debian 11: the set-up check for nobody finds no problem"
  else
    fail "Debian 11: the set-up check for nobody: status $status, want 0; output:
$out"
  fi
  hung_tool_check "Debian 11" "$root/opt/azcmagent/bin/azcmagent" \
    chroot "$root" /usr/bin/tarnwick-host -c "$conf"
  umount "$root/proc"
  mounted=()
fi

echo "== an empty root: the programs, /tmp and /dev/null"
empty=$work/empty
mkdir -p "$empty/tmp" "$empty/dev"
chmod 1777 "$empty/tmp"
mknod -m 0666 "$empty/dev/null" c 1 3
cp "$plugin" "$host" "$sim" "$empty/"
both_keys "empty root" chroot "$empty" /tarnwick-host --plugin /tarnwick \
  -o Binary=/azcmagent-sim -o UseSudo=false -o Timeout=10
leftovers=$(cd "$empty" && find . -mindepth 1 -not -path './tmp' -not -path './dev' -not -path './dev/null' \
  -not -name tarnwick -not -name tarnwick-host -not -name azcmagent-sim -not -path './tmp/zrv-tarnwick-start.log')
[ -z "$leftovers" ] && pass "empty root: nothing left but the start marker" ||
  fail "empty root: left behind: $leftovers"

echo "== Linux 3.10's system calls (RHEL 7)"
"$old_kernel" --check || fail "the system-call filter does not take"
direct=(-o "Binary=$sim" -o UseSudo=false)
both_keys "Linux 3.10 calls" "$old_kernel" "$host" --plugin "$plugin" "${direct[@]}" -o Timeout=10
hung_tool_check "Linux 3.10 calls" "$sim" "$old_kernel" "$host" --plugin "$plugin" "${direct[@]}"
suites=()
for suite in e2e_test e2e_test_concurrency; do
  [ -x "$tests/tests/$suite" ] && suites+=("$tests/tests/$suite")
done
if [ ${#suites[@]} -eq 0 ]; then
  echo "skipped: the end-to-end suites are not built in $tests (scripts/test.sh builds them)"
fi
for suite in "${suites[@]}"; do
  if TARNWICK_TEST_PLUGIN=$plugin timeout 300 "$old_kernel" "$suite" --gtest_brief=1 >"$work/suite.log" 2>&1; then
    pass "Linux 3.10 calls: ${suite##*/} against the release plugin: $(grep -E '^\[  PASSED  \]' "$work/suite.log")"
  else
    fail "Linux 3.10 calls: ${suite##*/} against the release plugin:
$(tail -n 40 "$work/suite.log")"
  fi
done

if [ $failures -ne 0 ]; then
  echo "== $failures older-Linux check(s) failed" >&2
  exit 1
fi
echo "== older-Linux checks passed"
