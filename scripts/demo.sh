#!/usr/bin/env bash
# Runs the plugin end to end on this machine, from a fresh clone: installs
# what the build needs, builds the plugin, the stand-in agent
# (tarnwick-host), the simulated connected-machine agent tool and the
# manual pages, writes a small agent configuration that points the plugin
# at the simulated tool, and lets tarnwick-host start the plugin as the
# agent does and print the values of both item keys, then check the set-up
# (--check-setup). Exits with 0 when both succeed, else the last failing status.
#
# The build holds everything the install rules copy, so that
# `cmake --install build/default` works right after this script.
# TARNWICK_DEMO_BUILD_DIR builds elsewhere than build/default (the install
# check uses a directory of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh

build=${TARNWICK_DEMO_BUILD_DIR:-$root/build/default}
echo "== build (preset default, $build): tarnwick, tarnwick-host, azcmagent-sim, manual pages"
cmake --preset default -B "$build" >/dev/null
cmake --build "$build" --target tarnwick tarnwick-host azcmagent-sim tarnwick_man

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT

conf=$work/tarnwick.conf
cat >"$conf" <<CONF
# The plugin's section of the agent's configuration, with the simulated
# tool in place of /opt/azcmagent/bin/azcmagent.
Plugins.TARNWICK.System.Path=$build/tarnwick
Plugins.TARNWICK.Binary=$build/tools/azcmagent-sim/azcmagent-sim
Plugins.TARNWICK.UseSudo=false
Plugins.TARNWICK.Timeout=10
CONF

echo "== configuration: $conf"
cat "$conf"
echo "== tarnwick-host -c $conf tarnwick.show tarnwick.check"
status=0
"$build/tools/tarnwick-host/tarnwick-host" --plugin "$build/tarnwick" -c "$conf" \
  tarnwick.show tarnwick.check || status=$?
echo "== tarnwick-host exit status: $status"

# The same set-up checked step by step, as this user (the agent's user in
# production: --user zureva, run as root). The machine's start marker is
# whichever run's came last, perhaps another user's: the check is pointed
# at a marker of the demo's own, which no plugin has written.
echo "== tarnwick-host --check-setup -c $conf --user $(id -un)"
"$build/tools/tarnwick-host/tarnwick-host" --plugin "$build/tarnwick" --check-setup -c "$conf" \
  --user "$(id -un)" --marker "$work/zrv-tarnwick-start.log" || status=$?
echo "== exit status: $status"
exit "$status"
