#!/usr/bin/env bash
# Checks the Debian package of a release as an operator would get it: the
# file list and modes, the control data (name, version, no dependency:
# the programs are static, conffiles), the example configuration, the
# sudoers example (visudo and the expanded rule), the manual pages, and the
# programs of the unpacked package.
#
#   scripts/package-check.sh [--arch ARCH] DEB
#
# DEB is the package (scripts/release.sh leaves it in build/release/dist/),
# ARCH the architecture the package is for (any name of
# scripts/release-arch.sh; default: this machine's). Programs of another
# architecture run through the emulator that scripts/emulation.sh registers.
#
# Running the unpacked plugin (exit status 2 and a "panic: " line naming
# "no socket provided" when started without arguments) and trying the
# example configuration through tarnwick-host are done only with
# TARNWICK_PACKAGE_RUN_CHECK=1. Installing the package is
# scripts/package-install-check.sh.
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
if [ ${#args[@]} -ne 1 ]; then
  echo "usage: $0 [--arch ARCH] DEB" >&2
  exit 2
fi
deb=$(realpath "${args[0]}")
scripts/install-deps.sh --check package || exit
version=$(project_version)
with_host=true
echo "package: $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== contents"
dpkg-deb -c "$deb" | tee "$work/contents"
# "mode path" for every regular file.
awk '$1 ~ /^-/ { print $1, $6 }' "$work/contents" | sort -k2 >"$work/files"

conf=/etc/zureva/zureva_agent2.d/plugins.d/tarnwick.conf
doc=/usr/share/doc/tarnwick
declare -A want=(
  [/usr/sbin/tarnwick]=-rwxr-xr-x
  [/usr/share/man/man8/tarnwick.8.gz]=-rw-r--r--
  ["$conf"]=-rw-r--r--
  ["$doc/examples/sudoers.d/tarnwick"]=-rw-r--r--
  ["$doc/copyright"]=-rw-r--r--
  ["$doc/OPERATING.md"]=-rw-r--r--
)
if $with_host; then
  want[/usr/bin/tarnwick-host]=-rwxr-xr-x
  want[/usr/share/man/man1/tarnwick-host.1.gz]=-rw-r--r--
fi
optional=("$doc/README.md")
for path in "${!want[@]}"; do
  mode=$(awk -v p=".$path" '$2 == p { print $1 }' "$work/files")
  if [ -z "$mode" ]; then
    fail "package lacks $path"
  elif [ "$mode" != "${want[$path]}" ]; then
    fail "$path has mode $mode, want ${want[$path]}"
  else
    pass "$path $mode"
  fi
done
while read -r _ path; do
  path=${path#.}
  [ -n "${want[$path]:-}" ] && continue
  [[ " ${optional[*]} " == *" $path "* ]] && continue
  fail "unexpected file in package: $path"
done <"$work/files"
if awk '{ print $2 }' "$work/contents" | grep -Ev '^root/root$' | grep -q .; then
  fail "files not owned by root/root"
fi

echo "== control data"
field() { dpkg-deb -f "$deb" "$1"; }
check_field() { # name expected-extended-regex
  local value
  value=$(field "$1")
  if [[ "$value" =~ $2 ]]; then
    pass "$1: $value"
  else
    fail "$1 is '$value', want /$2/"
  fi
}
check_field Package '^tarnwick$'
check_field Version "^${version//./\\.}(-[0-9]+)?$"
check_field Architecture "^$deb_arch$"
check_field Maintainer '^tarnwick developers <tarnwick@localhost>$'
check_field Section '^admin$'
# The programs are static: asking for any library, the C library above
# all, would keep the package off hosts that run them well.
if [ -z "$(field Depends)" ]; then
  pass "no Depends"
else
  fail "Depends is '$(field Depends)', want none (the programs are static)"
fi
check_field Suggests '^sudo$'
check_field Description '^Azure Arc connected-machine agent status plugin for Zureva agent 2'
conffiles=$(dpkg-deb -I "$deb" conffiles 2>/dev/null || true)
if [ "$conffiles" = "$conf" ]; then
  pass "conffiles: $conffiles"
else
  fail "conffiles is '$conffiles', want '$conf'"
fi

echo "== unpack"
root=$work/root
dpkg-deb -x "$deb" "$root"
for prog in /usr/sbin/tarnwick /usr/bin/tarnwick-host; do
  if readelf -d "$root$prog" | grep -q '(NEEDED)' || readelf -l "$root$prog" | grep -q INTERP; then
    fail "$prog is not static: $(readelf -d "$root$prog" | grep '(NEEDED)' | tr -s ' ')"
  else
    pass "$prog: static (no shared library, no interpreter)"
  fi
done

echo "== example configuration"
# Lines that are neither blank nor comments, as name=value.
grep -Ev '^[[:space:]]*(#|$)' "$root$conf" >"$work/conf-lines" || true
value_of() { sed -n "s/^Plugins\.TARNWICK\.$1=//p" "$work/conf-lines"; }
if grep -Ev '^Plugins\.TARNWICK\.[A-Za-z.]+=' "$work/conf-lines"; then
  fail "lines above are not Plugins.TARNWICK.<name>=<value>"
fi
names=$(sed -E 's/=.*//' "$work/conf-lines" | grep -v '^Plugins\.TARNWICK\.System\.' | sort | tr '\n' ' ')
if [ "$names" = "Plugins.TARNWICK.Binary Plugins.TARNWICK.Timeout Plugins.TARNWICK.UseSudo " ]; then
  pass "plugin options: $names"
else
  fail "plugin options are '$names', want exactly Binary, Timeout and UseSudo once each"
fi
system_path=$(value_of System.Path)
if [ "$system_path" = /usr/sbin/tarnwick ] && [ -x "$root$system_path" ]; then
  pass "System.Path names the packaged plugin: $system_path"
else
  fail "System.Path is '$system_path', want /usr/sbin/tarnwick (the packaged plugin)"
fi
binary=$(value_of Binary)
[[ "$binary" == /* ]] || fail "Binary '$binary' is not an absolute path"
[[ "$(value_of UseSudo)" =~ ^(true|false)$ ]] || fail "UseSudo '$(value_of UseSudo)' is not true or false"
[[ "$(value_of Timeout)" =~ ^[+-]?[0-9]+[smhdw]?$ ]] || fail "Timeout '$(value_of Timeout)' is not a number"

echo "== sudoers example"
sudoers=$root$doc/examples/sudoers.d/tarnwick
if visudo -cf "$sudoers" >/dev/null; then
  pass "visudo -cf accepts the sudoers example"
else
  visudo -cf "$sudoers" || true
  fail "visudo -cf refuses the sudoers example"
fi
# The rule with its aliases expanded, continuation lines joined: the
# agent's user gets exactly the two command lines of the configured tool.
rules=$(cvtsudoers -e -f sudoers "$sudoers" |
  sed -e ':a' -e '/\\$/{N;s/\\\n[[:space:]]*/ /;ba}' -e 's/,[[:space:]]*/,/g' | grep -v '^$')
expected="Defaults:zureva !requiretty
zureva ALL = (root) NOPASSWD: $binary show -j,$binary check -j"
if [ "$rules" = "$expected" ]; then
  pass "sudoers grants exactly: $binary show -j, $binary check -j"
else
  fail "sudoers rules differ from the expected ones (paths must match Binary):
--- got
$rules
--- want
$expected"
fi

echo "== manual pages"
for page in "$root"/usr/share/man/man*/*.gz; do
  [ -e "$page" ] || continue
  name=${page#"$root"}
  warnings=$(zcat "$page" | groff -man -ww -z -t 2>&1 || true)
  if [ -n "$warnings" ]; then
    fail "$name: $warnings"
  else
    pass "$name formats without warnings"
  fi
done

echo "== programs"
# One version, the project's, for the package and both programs.
for prog in "/usr/sbin/tarnwick:tarnwick $version" \
  "/usr/bin/tarnwick-host:tarnwick-host (tarnwick) $version"; do
  path=${prog%%:*}
  [ -x "$root$path" ] || continue
  got=$("$root$path" --version 2>&1) || got="$got (exit status $?)"
  if [ "$got" = "${prog#*:}" ]; then
    pass "$path --version: $got"
  else
    fail "$path --version is '$got', want '${prog#*:}'"
  fi
done
if [ -x "$root/usr/bin/tarnwick-host" ]; then
  status=0
  help=$("$root/usr/bin/tarnwick-host" --help 2>&1) || status=$?
  if [ $status -ne 0 ]; then
    fail "tarnwick-host --help exits with $status, want 0"
  fi
  for option in -c -o -v --timeout --global-timeout --repeat --concurrency --plugin --check-setup \
    --user --json --marker --sudoers --version; do
    grep -qE -e "(^|[[:space:][])${option}([][[:space:]=,]|$)" <<<"$help" ||
      fail "tarnwick-host --help does not mention $option"
  done
  [ $status -ne 0 ] || pass "tarnwick-host --help"
fi

if [ "${TARNWICK_PACKAGE_RUN_CHECK:-0}" = 1 ]; then
  status=0
  (cd "$work" && timeout 20 "$root/usr/sbin/tarnwick" 2>"$work/stderr" >/dev/null) || status=$?
  first=$(head -n 1 "$work/stderr")
  if [ $status -eq 2 ] && [[ "$first" == "panic: "*"no socket provided"* ]]; then
    pass "tarnwick without arguments: status 2, $first"
  else
    fail "tarnwick without arguments: status $status, standard error:
$(cat "$work/stderr")
want status 2 and a first line 'panic: ...no socket provided...'"
  fi

  if [ -x "$root/usr/bin/tarnwick-host" ] && [ ! -e "$binary" ]; then
    # The packaged configuration as it stands must pass validation; the
    # tool is not installed here, so the item fails with the plugin's text.
    status=0
    out=$(timeout 60 "$root/usr/bin/tarnwick-host" -c "$root$conf" \
      --plugin "$root/usr/sbin/tarnwick" tarnwick.show 2>&1) || status=$?
    if [ $status -eq 1 ] && grep -qF "TARNWICK not installed: $binary not found" <<<"$out"; then
      pass "tarnwick-host with the example configuration reports the missing tool"
    else
      fail "tarnwick-host with the example configuration: status $status, output:
$out
want status 1 and 'TARNWICK not installed: $binary not found'"
    fi
  fi
else
  echo "skipped: running the unpacked plugin (set TARNWICK_PACKAGE_RUN_CHECK=1)"
fi

if [ $failures -ne 0 ]; then
  echo "== $failures package check(s) failed" >&2
  exit 1
fi
echo "== package checks passed: $deb"
