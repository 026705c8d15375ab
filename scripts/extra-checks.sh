#!/usr/bin/env bash
# The checks beyond the two test runs, run by scripts/test.sh:
#  - the concurrency tests under ThreadSanitizer (tsan preset),
#  - clang-tidy over the sources (bug-prone, performance, concurrency),
#  - each fuzz target for TARNWICK_FUZZ_SECONDS (30 under CI, 0 = skip),
#  - the tests of label package (`ctest --preset package`, each timed):
#    `cmake --install` into a staging directory right after scripts/demo.sh
#    (scripts/install-check.sh); the release of each architecture built
#    (scripts/release.sh: static programs, tarball, .deb, .rpm; arm64
#    cross-built) and checked (scripts/release-check.sh, part by part: the
#    artifacts, the Debian package, installed, the RPM package, the
#    programs on older Linux systems); the arm64 release run under qemu
#    (scripts/emulated-check.sh: the unit tests of the codec, the
#    configuration, the formatter and the error values, both keys, a hung
#    tool, Terminate with a tool still running).
# Set TARNWICK_SKIP_EXTRA=1 to skip them all.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${TARNWICK_SKIP_EXTRA:-0}" = 1 ] && exit 0
jobs=$(nproc)

echo "== ThreadSanitizer: concurrency tests"
cmake --preset tsan -DTARNWICK_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target concurrency_tests
# The tests of the *_concurrency_test.cc files, labelled "concurrency":
# exports in parallel with options swapped, frames written from many
# threads, logging from many threads, Terminate while exports run, the
# thread group and the hand-over of reading.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
ctest --test-dir build/tsan -j "$jobs" --output-on-failure -L concurrency

echo "== clang-tidy"
cmake --preset clang -DTARNWICK_WERROR=ON >/dev/null
mapfile -t sources < <(git ls-files 'src/*.cc')
clang-tidy -p build/clang --quiet "${sources[@]}" 2>/dev/null

seconds=${TARNWICK_FUZZ_SECONDS:-}
if [ -z "$seconds" ]; then
  if [ "${CI:-}" = true ]; then seconds=30; else seconds=0; fi
fi
if [ "$seconds" -gt 0 ]; then
  echo "== fuzz targets, ${seconds}s each"
  scripts/fuzz.sh "$seconds"
fi

echo "== install, releases and packages: ctest --preset package"
ctest --preset package
