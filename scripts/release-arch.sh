# shellcheck shell=bash
# The architectures a release is built for, and the name of each in every
# format; sourced by the release scripts.
#
#   release_arches
#       the architectures, by the kernel's name.
#   release_arch ARCH
#       accepts any of an architecture's names and sets arch (the kernel's
#       name, as `uname -m` prints it and the tarball and the preset
#       release-<arch> carry it), deb_arch, rpm_arch and gnu_type (the GNU
#       triplet: Debian's multiarch directory and the prefix of its cross
#       compiler); fails, saying so, for an architecture without a release.
#   release_arch_option DEFAULT ARG...
#       the same for the architecture that an option --arch ARCH or
#       --arch=ARCH among ARG... names, DEFAULT without one; leaves the
#       other arguments in the array `args`. Fails (status 2) on an option
#       without a value or an architecture without a release.
# shellcheck disable=SC2034 # the variables are for the scripts that source this
release_arches=(x86_64 aarch64)

# shellcheck disable=SC2034
release_arch() {
  case $1 in
    x86_64 | amd64) arch=x86_64 deb_arch=amd64 rpm_arch=x86_64 gnu_type=x86_64-linux-gnu ;;
    aarch64 | arm64) arch=aarch64 deb_arch=arm64 rpm_arch=aarch64 gnu_type=aarch64-linux-gnu ;;
    *)
      echo "no release for the architecture '$1' (known: x86_64 or amd64, aarch64 or arm64)" >&2
      return 1
      ;;
  esac
}

release_arch_option() {
  local name=$1
  shift
  args=()
  while [ $# -gt 0 ]; do
    case $1 in
      --arch)
        [ $# -ge 2 ] || { echo "--arch needs an architecture" >&2; return 2; }
        name=$2
        shift 2
        ;;
      --arch=*) name=${1#--arch=}; shift ;;
      *) args+=("$1"); shift ;;
    esac
  done
  release_arch "$name" || return 2
}
