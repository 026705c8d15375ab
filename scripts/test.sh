#!/usr/bin/env bash
# Installs what is missing (everything the checks use, the cross compiler
# and the emulator of every release architecture among it), checks
# formatting, then configures, builds and runs every test twice: with the
# default preset (g++) and with the asan preset (clang, AddressSanitizer +
# UndefinedBehaviorSanitizer), then the checks of scripts/extra-checks.sh.
# Exits non-zero on the first failure. Set TARNWICK_SKIP_ASAN=1 to run only
# the default preset, TARNWICK_FUZZ_SECONDS=N (default 30 under CI, 0
# otherwise) to run each fuzz target for N seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --arch all

jobs=$(nproc)
werror=ON

echo "== format check"
scripts/format.sh --check

run_preset() {
  local preset=$1
  echo "== configure and build: $preset"
  cmake --preset "$preset" -DTARNWICK_WERROR=$werror >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== test: $preset"
  ctest --preset "$preset" -j "$jobs"
}

run_preset default
if [ "${TARNWICK_SKIP_ASAN:-0}" != 1 ]; then
  run_preset asan
fi

if [ -x scripts/extra-checks.sh ]; then
  scripts/extra-checks.sh
fi
echo "== all tests passed"
