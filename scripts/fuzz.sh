#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for the
# given number of seconds (default 60), starting from fuzz/corpus/<target>
# with the dictionary fuzz/<target>.dict where there is one.
# A crash fails the script; the reproducer is left in build/fuzz/findings/.
# Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
cmake --preset fuzz -DTARNWICK_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi
mkdir -p build/fuzz/findings
for t in "${targets[@]}"; do
  work=build/fuzz/corpus-$t
  mkdir -p "$work"
  seed=()
  [ -d "fuzz/corpus/$t" ] && seed=("fuzz/corpus/$t")
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  echo "== fuzz $t for ${seconds}s"
  "build/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/findings/$t-" -print_final_stats=1 "${dict[@]}" "$work" "${seed[@]}" \
    2>build/fuzz/$t.log || { tail -50 "build/fuzz/$t.log"; exit 1; }
  grep -E 'stat::number_of_executed_units|cov:' "build/fuzz/$t.log" | tail -2
done
