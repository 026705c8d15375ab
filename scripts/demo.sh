#!/usr/bin/env bash
# Runs the plugin end to end on this machine, from a fresh clone: installs
# what the build needs, builds the plugin, the stand-in agent
# (tarnwick-host) and the simulated connected-machine agent tool, writes a
# small agent configuration that points the plugin at the simulated tool,
# and lets tarnwick-host start the plugin as the agent does and print the
# values of both item keys. Exits with tarnwick-host's status.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-deps.sh

echo "== build (preset default): tarnwick, tarnwick-host, azcmagent-sim"
cmake --preset default >/dev/null
cmake --build --preset default --target tarnwick tarnwick-host azcmagent-sim

build=$root/build/default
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
exit "$status"
