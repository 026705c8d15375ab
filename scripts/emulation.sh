#!/usr/bin/env bash
# Makes programs of another architecture run on this machine, through
# qemu's user-mode emulator registered with the kernel's binfmt_misc: a
# program of that architecture, and every program it starts in turn (the
# tool a plugin runs), then runs emulated when it is executed.
#
#   scripts/emulation.sh ARCH
#
# ARCH is one of scripts/release-arch.sh. Mounts binfmt_misc on
# /proc/sys/fs/binfmt_misc when it is not mounted, and enables the
# emulator's entry (update-binfmts) of qemu-user-static and binfmt-support.
# Exits 0 when the programs run here (at once for this machine's own
# architecture), 3 with a message saying why when they cannot (binfmt_misc
# cannot be mounted: no root, or a container that forbids it), 77 when
# qemu-user-static or binfmt-support is missing (naming the command that
# installs them), 2 on a usage error.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
  echo "usage: $0 ARCH" >&2
  exit 2
fi
# shellcheck source=scripts/release-arch.sh
source scripts/release-arch.sh
release_arch "$1" || exit 2
[ "$arch" != "$(uname -m)" ] || exit 0
scripts/install-deps.sh --check --arch "$arch" emulation || exit

binfmt=/proc/sys/fs/binfmt_misc
entry=$binfmt/qemu-$arch
if [ ! -e "$binfmt/register" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "emulation unavailable: binfmt_misc is not mounted on $binfmt, and mounting it needs root"
    exit 3
  fi
  if ! err=$(mount -t binfmt_misc binfmt_misc "$binfmt" 2>&1); then
    echo "emulation unavailable: binfmt_misc cannot be mounted on $binfmt ($err); this" \
      "machine or container does not allow it"
    exit 3
  fi
  echo "mounted binfmt_misc on $binfmt"
fi
if ! head -n 1 "$entry" 2>/dev/null | grep -qx enabled; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "emulation unavailable: qemu-$arch is not enabled in binfmt_misc, and enabling it needs root"
    exit 3
  fi
  # The entry that qemu-user-static installs: its interpreter opened once
  # (flag F), so that it serves in chroots and other mount namespaces too.
  if ! err=$(update-binfmts --enable "qemu-$arch" 2>&1) || ! head -n 1 "$entry" 2>/dev/null | grep -qx enabled; then
    echo "emulation unavailable: qemu-$arch cannot be registered with binfmt_misc: $err"
    exit 3
  fi
  echo "registered qemu-$arch with binfmt_misc"
fi
echo "emulation: $arch programs run here through $(sed -n 's/^interpreter //p' "$entry")" \
  "($(sed -n 's/^flags: //p' "$entry" | sed 's/^/flags /'))"
