# shellcheck shell=bash
# What the check and release scripts share, sourced by each of them after it
# has changed to the top of the checkout:
#
#   pass TEXT    prints "ok: TEXT"
#   fail TEXT    prints "FAIL: TEXT" on standard error and counts it in
#                $failures, so that a script reports every failure before
#                it exits non-zero
#   skip TEXT    prints "skipped: TEXT" and exits with $skipped (77): the
#                check cannot run here (no root, a package missing, nothing
#                to check); CTest reports a test that exits so as skipped
#   sub_check NAME COMMAND...
#                runs another check script: counts a failure when it fails,
#                says that NAME was skipped when it skips
#   project_version
#                prints the project's version, from the project line of
#                CMakeLists.txt
#   hung_tool_check NAME TOOL COMMAND...
#                COMMAND is a tarnwick-host run whose tool, TOOL as this
#                script sees it, is the simulated tool; with the tool
#                sleeping and a deadline of 2 s, the host must report the
#                deadline, and nothing of the tool may be left half a second
#                later
failures=0
skipped=77
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
skip() {
  echo "skipped: $*"
  exit $skipped
}

sub_check() {
  local name=$1 status=0
  shift
  "$@" || status=$?
  if [ $status -eq $skipped ]; then
    echo "skipped: $name (see above)"
  elif [ $status -ne 0 ]; then
    fail "$name (see above)"
  fi
}

project_version() {
  local version
  version=$(sed -nE 's/^project\(tarnwick VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
  if [ -z "$version" ]; then
    echo "FAIL: no project version in CMakeLists.txt" >&2
    return 1
  fi
  echo "$version"
}

# The processes running the program $1 (a path as this script sees it):
# those whose executable it is, and, under qemu's emulator, whose /proc
# entry names the emulator as the executable and $1 among the arguments.
tool_processes() {
  local p
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/exe" 2>/dev/null)" = "$1" ] ||
      tr '\0' '\n' 2>/dev/null <"$p/cmdline" | grep -qxF -- "$1"; then
      echo "${p#/proc/}"
    fi
  done
  return 0
}

hung_tool_check() {
  local name=$1 tool=$2 status=0 out start elapsed left
  shift 2
  start=$(date +%s%N)
  out=$(cd / && AZCMAGENT_SIM_MODE=sleep AZCMAGENT_SIM_SLEEP_MS=600000 \
    timeout 120 "$@" -o Timeout=2 tarnwick.show 2>&1) || status=$?
  elapsed=$((($(date +%s%N) - start) / 1000000))
  sleep 0.5
  left=$(tool_processes "$tool")
  if [ $status -eq 1 ] && grep -qF 'tarnwick.show: error: TARNWICK command timed out after 2s' <<<"$out" &&
    [ -z "$left" ]; then
    pass "$name: a hung tool ends at its deadline of 2 s (${elapsed} ms in all), nothing of it left"
  else
    fail "$name: a hung tool: status $status, processes left: '$left', output:
$out"
    # shellcheck disable=SC2086
    [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
  fi
}
