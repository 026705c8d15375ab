#!/usr/bin/env bash
# Checks the RPM package of a release against the Debian package of the
# same release, and installs it where it cannot harm the machine:
#
#   scripts/rpm-check.sh [--arch ARCH] RPM DEB SIM
#
# ARCH is the architecture the packages are for (any name of
# scripts/release-arch.sh; default: this machine's); programs of another
# run through the emulator that scripts/emulation.sh registers.
#
#  - the same files with the same modes as DEB, at the same paths;
#  - the configuration marked %config(noreplace), the copyright file as the
#    licence, the sudoers example only below the documentation (not
#    enabled), the manual pages;
#  - nothing required but rpm's own features, which rpm 4.11 (RHEL 7,
#    SLES 12) knows: no glibc, no library, no dynamic loader;
#  - installed into a scratch root (rpm --root DIR --initdb, then -i): the
#    programs there are the bytes of DEB's, report the version and serve
#    both keys against the simulated tool SIM (not with
#    TARNWICK_PACKAGE_RUN_CHECK=0, for programs that cannot run here);
#    erased again (-e), nothing of it is left.
#
# Exits non-zero when anything is wrong, after reporting every failure; 77
# when a package it uses is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/release-arch.sh
source scripts/release-arch.sh
# shellcheck source=scripts/checks.sh
source scripts/checks.sh

release_arch_option "$(uname -m)" "$@" || exit 2
if [ ${#args[@]} -ne 3 ]; then
  echo "usage: $0 [--arch ARCH] RPM DEB SIM" >&2
  exit 2
fi
rpm_file=$(realpath "${args[0]}")
deb=$(realpath "${args[1]}")
sim=$(realpath "${args[2]}")
scripts/install-deps.sh --check package || exit
version=$(project_version)
conf=/etc/zureva/zureva_agent2.d/plugins.d/tarnwick.conf
doc=/usr/share/doc/tarnwick
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "package: $rpm_file"

echo "== files, against the Debian package"
# "mode path" of every file that is not a directory, in both.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $1, $6 }' | sort >"$work/deb-files"
rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm_file" | awk '$1 !~ /^d/' | sort \
  >"$work/rpm-files"
if diff -u "$work/deb-files" "$work/rpm-files" >"$work/files-diff"; then
  pass "the same $(wc -l <"$work/rpm-files") files with the same modes as the Debian package"
else
  fail "the files differ from the Debian package's (- deb, + rpm):
$(cat "$work/files-diff")"
fi
# Every file and directory rpm installs: system directories stay out.
rpm -qpl "$rpm_file" >"$work/owned"
for system_dir in /usr /usr/bin /usr/sbin /usr/share /usr/share/man /usr/share/man/man1 \
  /usr/share/man/man8 /usr/share/doc /etc; do
  if grep -qxF "$system_dir" "$work/owned"; then fail "the package owns the system directory $system_dir"; fi
done

echo "== file marks"
flags_of() { rpm -qp --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm_file" | awk -v p="$1" '$2 == p { print $1 }'; }
[ "$(flags_of "$conf")" = cn ] && pass "$conf is %config(noreplace)" ||
  fail "$conf has the marks '$(flags_of "$conf")', want cn (%config(noreplace))"
[[ "$(flags_of "$doc/copyright")" == *l* ]] && pass "$doc/copyright is the licence" ||
  fail "$doc/copyright has the marks '$(flags_of "$doc/copyright")', want the licence mark l"
if grep -q '^/etc/sudoers' "$work/owned"; then
  fail "the package enables a sudoers rule: $(grep '^/etc/sudoers' "$work/owned")"
else
  pass "no sudoers rule enabled; the example is $doc/examples/sudoers.d/tarnwick"
fi
for page in /usr/share/man/man8/tarnwick.8.gz /usr/share/man/man1/tarnwick-host.1.gz; do
  grep -qxF "$page" "$work/owned" && pass "manual page $page" || fail "no manual page $page"
done

echo "== header"
field() { rpm -qp --qf "%{$1}" "$rpm_file"; }
[ "$(field NAME)-$(field VERSION)-$(field RELEASE)" = "tarnwick-$version-1" ] &&
  pass "tarnwick-$version-1" || fail "name-version-release is $(field NAME)-$(field VERSION)-$(field RELEASE)"
[ "$(field ARCH)" = "$rpm_arch" ] && pass "architecture $(field ARCH)" ||
  fail "architecture $(field ARCH), want $rpm_arch"
[ "$(field PAYLOADCOMPRESSOR)" = gzip ] && pass "payload gzip" ||
  fail "payload $(field PAYLOADCOMPRESSOR), want gzip (older rpm reads no zstd)"
# What rpm 4.11 knows of rpm's own features.
known_features='CompressedFileNames|FileDigests|PayloadFilesHavePrefix|PayloadIsXz|PayloadIsLzma'
rpm -qpR "$rpm_file" >"$work/requires"
if grep -Ev "^rpmlib\\(($known_features)\\)|^config\\(tarnwick\\) = " "$work/requires" >"$work/other"; then
  fail "requires more than rpm's own features: $(tr '\n' ' ' <"$work/other")"
else
  pass "requires only: $(tr '\n' ' ' <"$work/requires")"
fi

echo "== installed into a scratch root, then erased"
root=$work/root
mkdir "$root"
rpm_root=(rpm --root "$root" --dbpath /var/lib/rpm)
# rpm installs only packages of this machine's architecture unless told.
install_options=()
[ "$rpm_arch" = "$(uname -m)" ] || install_options=(--ignorearch)
# Debian's rpm warns on every install and erase that dpkg owns the system.
quiet() { "$@" 2> >(grep -v -e 'should not be used directly' -e 'assuming you know what' >&2); }
"${rpm_root[@]}" --initdb
find "$root" >"$work/before"
if ! "${rpm_root[@]}" -i "${install_options[@]}" "$rpm_file" 2>"$work/install-err"; then
  fail "rpm -i into the scratch root failed: $(grep -v -e 'should not be used directly' -e 'assuming you know what' "$work/install-err")"
else
  pass "installed: $("${rpm_root[@]}" -q tarnwick)"
  if "${rpm_root[@]}" -V tarnwick >"$work/verify"; then pass "rpm -V: every file as packaged"; else
    fail "rpm -V: $(cat "$work/verify")"
  fi
  dpkg-deb -x "$deb" "$work/deb-root"
  for program in /usr/sbin/tarnwick /usr/bin/tarnwick-host; do
    if cmp -s "$root$program" "$work/deb-root$program"; then
      pass "$program: the same bytes as in the Debian package"
    else
      fail "$program differs from the Debian package's"
    fi
  done
  if [ "${TARNWICK_PACKAGE_RUN_CHECK:-1}" = 0 ]; then
    echo "skipped: running the installed programs (TARNWICK_PACKAGE_RUN_CHECK=0)"
  else
    for pair in "/usr/sbin/tarnwick:tarnwick $version" \
      "/usr/bin/tarnwick-host:tarnwick-host (tarnwick) $version"; do
      got=$("$root${pair%%:*}" --version 2>&1) || true
      [ "$got" = "${pair#*:}" ] && pass "${pair%%:*} --version: $got" ||
        fail "${pair%%:*} --version is '$got', want '${pair#*:}'"
    done
    status=0
    out=$(cd / && timeout 60 "$root/usr/bin/tarnwick-host" --plugin "$root/usr/sbin/tarnwick" \
      -c "$root$conf" -o "Binary=$sim" -o UseSudo=false tarnwick.check tarnwick.show 2>&1) || status=$?
    if [ $status -eq 0 ] && grep -q '^tarnwick.check: {' <<<"$out" && grep -q '^tarnwick.show: {' <<<"$out"; then
      pass "the installed programs serve both keys"
    else
      fail "the installed programs with the simulated tool: status $status, output:
$out"
    fi
  fi
  quiet "${rpm_root[@]}" -e tarnwick
  if "${rpm_root[@]}" -q tarnwick >/dev/null 2>&1; then fail "rpm still knows tarnwick after -e"; fi
  # rpm leaves the parents it did not own (/usr/sbin and the like), empty;
  # nothing it owned, and no file, may stay.
  left=$(find "$root" -not -type d | grep -v "^$root/var/lib/rpm/" || true)
  while read -r path; do
    [ -e "$root$path" ] && left+=$'\n'"$root$path"
  done <"$work/owned"
  if [ -z "$left" ]; then
    pass "erased: nothing of the package left"
  else
    fail "left after rpm -e: $left"
  fi
fi

if [ $failures -ne 0 ]; then
  echo "== $failures rpm check(s) failed" >&2
  exit 1
fi
echo "== rpm checks passed: $rpm_file"
