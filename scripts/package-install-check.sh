#!/usr/bin/env bash
# The installed package, end to end, as an operator gets it:
#
#   scripts/package-install-check.sh DEB SIM
#
# installs the Debian package DEB (dpkg -i); runs the installed tarnwick-host
# as an unprivileged user against the installed example configuration, with
# Binary pointed at a copy of the simulated tool SIM, once directly and once
# through sudo with the installed sudoers example adapted (the user, the path
# and the alias replaced); checks both item values each time, and that the
# set-up check (--check-setup, run by root for that user) finds no problem;
# then purges the package (dpkg --purge) and checks that nothing of it is
# left.
#
# Needs root, and a package of this machine's architecture or of one that
# dpkg has been given (scripts/install-deps.sh --arch ARCH cross adds it);
# without them, says so and exits 77. Leaves alone a machine where tarnwick
# is installed already (exit 77 too). Whatever it adds (the package, the
# user when it was not there, the drop-in, the copies) is removed on every
# way out. Exits non-zero when anything is wrong, after reporting every
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/checks.sh
source scripts/checks.sh

if [ $# -ne 2 ]; then
  echo "usage: $0 DEB SIM" >&2
  exit 2
fi
deb=$(realpath "$1")
sim=$(realpath "$2")

scripts/install-deps.sh --check package || exit
[ "$(id -u)" -eq 0 ] || skip "installing the package needs root"
if dpkg-query -W -f='${db:Status-Status}' tarnwick 2>/dev/null | grep -qx installed; then
  skip "tarnwick is installed on this machine; the check would replace and purge it"
fi
deb_arch=$(dpkg-deb -f "$deb" Architecture)
if [ "$deb_arch" != "$(dpkg --print-architecture)" ] &&
  ! dpkg --print-foreign-architectures | grep -qx "$deb_arch"; then
  skip "dpkg installs no $deb_arch package here (scripts/install-deps.sh --arch $deb_arch cross adds the architecture)"
fi

user=tarnwick-test
conf=/etc/zureva/zureva_agent2.d/plugins.d/tarnwick.conf
example=/usr/share/doc/tarnwick/examples/sudoers.d/tarnwick
# Named as the tests name theirs, so that the test environment's clean-up
# removes it should this script be killed.
drop_in=/etc/sudoers.d/tarnwick-test-$$-1

work=$(mktemp -d)
# The machine's start marker belongs to whoever started a plugin last (the
# tests, as root); it is put aside for the run, so that the set-up check
# looks at the one the user's runs below write, and put back after.
marker=/tmp/zrv-tarnwick-start.log
# Root-owned and 0755: the user can run what it holds, change nothing.
public=$(mktemp -d /tmp/tarnwick-package-XXXXXX)
chmod 0755 "$public"
installed=false
cleanup() {
  rm -f "$drop_in" "/etc/sudoers.d/.${drop_in##*/}.new"
  if $installed; then dpkg --purge tarnwick >/dev/null 2>&1 || true; fi
  scripts/test-environment.sh cleanup "$user" "$work/user-made"
  rm -f "$marker"
  if [ -e "$work/marker" ] || [ -L "$work/marker" ]; then mv "$work/marker" "$marker"; fi
  rm -rf "$work" "$public"
}
trap cleanup EXIT
if [ -e "$marker" ] || [ -L "$marker" ]; then mv "$marker" "$work/marker"; fi

# What the package holds, as absolute paths, and which of them were there
# before: those must be there after the purge too, the others not.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed -e 's|^\.||' -e 's|/$||' | grep . >"$work/paths"
while read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/before"

echo "== dpkg -i"
dpkg -i "$deb" >/dev/null
installed=true
pass "installed $(dpkg-query -W -f='${Package} ${Version}' tarnwick)"

scripts/test-environment.sh setup "$user" "$work/user-made"
cp "$sim" "$public/azcmagent"
chmod 0755 "$public/azcmagent"
# Only root may run this copy: a value through sudo can come from no one else.
cp "$sim" "$public/azcmagent-root"
chmod 0700 "$public/azcmagent-root"

# The host's output for both keys when the tool answers as it does for
# root. The status time in the show answer moves with the clock and is
# left out of the comparison.
expected() {
  printf 'tarnwick.check: %s\n' "$("$1" check -j)"
  printf 'tarnwick.show: %s\n' "$("$1" show -j | grep -v '"lastHeartbeat"')"
}

# run_host NAME BINARY [-o OPTION]...: the installed host as the user.
run_host() {
  local name=$1 binary=$2
  shift 2
  local status=0 out
  out=$(cd / && timeout 60 runuser -u "$user" -- /usr/bin/tarnwick-host -c "$conf" \
    -o "Binary=$binary" "$@" tarnwick.check tarnwick.show 2>"$work/stderr") || status=$?
  out=$(grep -v '"lastHeartbeat"' <<<"$out")
  local want
  want=$(expected "$binary")
  if [ $status -eq 0 ] && [ "$out" = "$want" ]; then
    pass "$name: both values"
  else
    fail "$name: status $status, output:
$out
standard error:
$(cat "$work/stderr")
want status 0 and:
$want"
  fi
}

# check_setup NAME [-o OPTION]...: the installed host's set-up check, run
# by root for the user, on the installed configuration with the options.
check_setup() {
  local name=$1
  shift
  local status=0 out
  out=$(cd / && timeout 60 /usr/bin/tarnwick-host --check-setup -c "$conf" --user "$user" \
    "$@" 2>&1) || status=$?
  if [ $status -eq 0 ]; then
    pass "set-up check, $name: no problem found"
  else
    fail "set-up check, $name: status $status, want 0; output:
$out"
  fi
}

echo "== the installed host as $user, the tool run directly"
run_host "directly" "$public/azcmagent"
check_setup "directly" -o "Binary=$public/azcmagent"

echo "== the installed host as $user, the tool run through sudo"
sed -e "s|TARNWICK_AZCMAGENT|TARNWICK_AZCMAGENT_PACKAGE_$$|g" -e "s|zureva|$user|g" \
  -e "s|/opt/azcmagent/bin/azcmagent|$public/azcmagent-root|g" "$example" \
  >"/etc/sudoers.d/.${drop_in##*/}.new"
chmod 0440 "/etc/sudoers.d/.${drop_in##*/}.new"
if ! grep -q "$public/azcmagent-root show -j" "/etc/sudoers.d/.${drop_in##*/}.new"; then
  fail "the installed sudoers example does not name /opt/azcmagent/bin/azcmagent show -j"
elif ! visudo -qcf "/etc/sudoers.d/.${drop_in##*/}.new"; then
  fail "visudo -cf refuses the adapted sudoers example"
else
  mv "/etc/sudoers.d/.${drop_in##*/}.new" "$drop_in"
  if visudo -qc; then
    run_host "through sudo" "$public/azcmagent-root" -o UseSudo=true
    check_setup "through sudo" -o "Binary=$public/azcmagent-root" -o UseSudo=true
  else
    fail "visudo -c refuses the sudoers configuration with the adapted example"
  fi
  rm -f "$drop_in"
fi

echo "== dpkg --purge"
dpkg --purge tarnwick >/dev/null
installed=false
status=$(dpkg-query -W -f='${db:Status-Status}' tarnwick 2>/dev/null || true)
if [ -z "$status" ] || [ "$status" = not-installed ]; then
  pass "tarnwick is no longer known to dpkg"
else
  fail "dpkg still knows tarnwick: $status"
fi
left=0
while read -r path; do
  if [ -e "$path" ] && ! grep -qxF "$path" "$work/before"; then
    fail "left after the purge: $path"
    left=$((left + 1))
  fi
done <"$work/paths"
[ $left -ne 0 ] || pass "nothing of the package is left"

if [ $failures -ne 0 ]; then
  echo "== $failures install check(s) failed" >&2
  exit 1
fi
echo "== install checks passed"
