# What the check scripts report with, sourced by each of them after it has
# changed to the top of the checkout:
#
#   pass TEXT    prints "ok: TEXT"
#   fail TEXT    prints "FAIL: TEXT" on standard error and counts it in
#                $failures, so that a script reports every failure before
#                it exits non-zero
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }
