# The architectures a release is built for, and the name of each in every
# format; sourced by the release scripts.
#
#   release_arch ARCH
#
# accepts any of an architecture's names and sets arch (the kernel's name,
# as `uname -m` prints it and the tarball and the preset release-<arch>
# carry it), deb_arch, rpm_arch and gnu_type (the GNU triplet: Debian's
# multiarch directory and the prefix of its cross compiler); fails, saying
# so, for an architecture without a release.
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
