# The architectures a release is built for, and the name of each in every
# format; sourced by the release scripts.
#
#   release_arch ARCH
#
# sets arch (the kernel's name, as `uname -m` prints it and the tarball and
# the preset release-<arch> carry it), deb_arch and rpm_arch; fails, saying
# so, for an architecture without a release.
release_arch() {
  case $1 in
    x86_64 | amd64) arch=x86_64 deb_arch=amd64 rpm_arch=x86_64 ;;
    *)
      echo "no release for the architecture '$1' (known: x86_64)" >&2
      return 1
      ;;
  esac
}
