#!/usr/bin/env bash
# What tests put on the machine beyond their own temporary files, set up
# before them and taken away after them, so that the machine is left as it
# was found:
#
#   scripts/test-environment.sh setup NAME STATE
#       makes the unprivileged system user NAME (and its group) that tests
#       run the plugin as, unless it exists; when it made it, writes STATE.
#   scripts/test-environment.sh cleanup NAME STATE
#       removes NAME and its group only when STATE says that setup made
#       them, then STATE; and removes the sudoers drop-ins of tests whose
#       process has ended.
#
# A user that existed before setup is left alone. Tests install sudoers
# drop-ins as /etc/sudoers.d/tarnwick-test-<pid>-<n> and remove them
# themselves; cleanup removes those a crashed test left, never one whose
# process still runs. Without root both do nothing and succeed: the tests
# that need root skip themselves.
set -euo pipefail

usage() {
  echo "usage: $0 setup|cleanup NAME STATE" >&2
  exit 2
}
[ $# -eq 3 ] || usage
action=$1 name=$2 state=$3

[ "$(id -u)" -eq 0 ] || exit 0

case "$action" in
  setup)
    getent passwd "$name" >/dev/null && exit 0
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$name"
    echo "$name" >"$state"
    ;;
  cleanup)
    for dropIn in /etc/sudoers.d/tarnwick-test-*; do
      [ -e "$dropIn" ] || continue
      if [[ "${dropIn##*/}" =~ ^tarnwick-test-([0-9]+)-[0-9]+$ ]] &&
        kill -0 "${BASH_REMATCH[1]}" 2>/dev/null; then
        continue
      fi
      rm -f "$dropIn"
    done
    if [ -f "$state" ] && [ "$(cat "$state")" = "$name" ]; then
      if getent passwd "$name" >/dev/null; then userdel "$name"; fi
      if getent group "$name" >/dev/null; then groupdel "$name"; fi
      rm -f "$state"
    fi
    ;;
  *) usage ;;
esac
