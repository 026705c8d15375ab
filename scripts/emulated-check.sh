#!/usr/bin/env bash
# The release of another architecture than the machine's, run here under
# qemu's user-mode emulator (registered with binfmt_misc by
# scripts/emulation.sh, so that the programs and the tool a plugin starts
# run emulated):
#
#   scripts/emulated-check.sh [--arch ARCH]      ARCH: aarch64 (or arm64; the default)
#
#  1. the unit tests of the codec, the configuration, the formatter and the
#     error values, built for ARCH by scripts/release.sh --arch ARCH
#     (preset release-<arch>), through ctest;
#  2. from the release tarball: both keys served by its tarnwick-host and
#     plugin against its simulated tool; a tool that hangs ends at its
#     deadline, and nothing of it is left;
#  3. the end-to-end cases of a Terminate with a tool still running and of
#     a tool that outlives its deadline, from the native end-to-end suites
#     of TEST_BUILD_DIR (default build/default; the two suites are built
#     there when missing) with the release plugin in place of the built one.
#
# Each step prints how long it took. Says so and exits 77 where binfmt_misc
# cannot be mounted, a package it uses is missing or no release of ARCH has
# been built. Exits non-zero when anything is wrong, after reporting every
# failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/release-arch.sh
source scripts/release-arch.sh
# shellcheck source=scripts/checks.sh
source scripts/checks.sh

usage() { echo "usage: $0 [--arch ARCH] [TEST_BUILD_DIR]"; }
case " $* " in *" -h "* | *" --help "*) usage; exit 0 ;; esac
release_arch_option aarch64 "$@" || { usage >&2; exit 2; }
if [ ${#args[@]} -gt 1 ] || [[ "${args[0]:-}" == -* ]]; then
  usage >&2
  exit 2
fi
tests=${args[0]:-build/default}
if [ "$arch" = "$(uname -m)" ]; then
  echo "$arch is this machine's architecture: nothing to emulate (scripts/release-check.sh runs it)" >&2
  exit 2
fi
scripts/install-deps.sh --check --arch "$arch" build emulation || exit

step_start=0
step() {
  [ "$step_start" -eq 0 ] || echo "   ($(($(date +%s) - step_start)) s)"
  step_start=$(date +%s)
  [ $# -eq 0 ] || echo "== $*"
}
started=$(date +%s)

version=$(project_version)
build=build/release/$arch
tarball=build/release/dist/tarnwick-$version-linux-$arch.tar.gz
if [ ! -f "$tarball" ] || [ ! -f "$build/CTestTestfile.cmake" ]; then
  skip "no $tarball or no unit tests in $build; run scripts/release.sh --arch $arch first"
fi

step "emulation"
status=0
scripts/emulation.sh "$arch" || status=$?
[ $status -ne 3 ] || skip "the $arch checks under emulation (see above)"
[ $status -eq 0 ] || { echo "FAIL: scripts/emulation.sh $arch: exit status $status" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$tarball" -C "$work"
release=$work/tarnwick-$version-linux-$arch
plugin=$release/usr/sbin/tarnwick
host=$release/usr/bin/tarnwick-host
sim=$release/sim/azcmagent-sim
for program in "$plugin" "$host" "$sim"; do
  machine=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
  echo "${program#"$release"/}: $machine"
done

step "unit tests for $arch: codec, configuration, formatter, error values"
if ctest --preset "release-$arch" -j "$(nproc)" >"$work/ctest.log" 2>&1; then
  pass "$(grep -E 'tests passed' "$work/ctest.log")"
else
  fail "unit tests for $arch:
$(grep -vE '^ +[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$work/ctest.log" | tail -n 60)"
fi

step "the release programs: both keys, a hung tool"
direct=(--plugin "$plugin" -o "Binary=$sim" -o UseSudo=false)
status=0
out=$(cd / && timeout 120 "$host" "${direct[@]}" -o Timeout=30 tarnwick.check tarnwick.show 2>&1) ||
  status=$?
if [ $status -eq 0 ] && grep -q '^tarnwick.check: {' <<<"$out" && grep -q '^tarnwick.show: {' <<<"$out"; then
  pass "tarnwick-host, the plugin and the simulated tool of $arch serve both keys"
else
  fail "both keys: status $status, output:
$out"
fi

hung_tool_check "the $arch programs" "$sim" "$host" "${direct[@]}"

step "end-to-end cases against the $arch plugin"
suites=(e2e_test e2e_test_concurrency)
cases=ExportTest.TerminateWhileExportsRunKillsTheirChildren:ExportTest.TimeoutAndFailureTexts
missing=()
for suite in "${suites[@]}"; do
  [ -x "$tests/tests/$suite" ] || missing+=("$suite")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "building ${missing[*]} in $tests"
  [ -f "$tests/CMakeCache.txt" ] || cmake --preset default -DTARNWICK_WERROR=ON >/dev/null
  cmake --build "$tests" -j "$(nproc)" --target "${missing[@]}" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "building ${missing[*]}"; }
fi
for suite in "${suites[@]}"; do
  [ -x "$tests/tests/$suite" ] || continue
  if TARNWICK_TEST_PLUGIN=$plugin timeout 300 "$tests/tests/$suite" --gtest_filter="$cases" \
    --gtest_brief=1 >"$work/suite.log" 2>&1 && grep -qE '^\[  PASSED  \] [1-9]' "$work/suite.log"; then
    pass "$suite against the $arch plugin: $(grep -E '^\[  PASSED  \]' "$work/suite.log")"
  else
    fail "$suite against the $arch plugin:
$(tail -n 40 "$work/suite.log")"
  fi
done
step

if [ $failures -ne 0 ]; then
  echo "== $failures check(s) under emulation failed ($(($(date +%s) - started)) s)" >&2
  exit 1
fi
echo "== checks under emulation passed: $arch $version ($(($(date +%s) - started)) s)"
