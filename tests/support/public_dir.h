// PublicDir: a directory every user can enter and read, for what a test
// runs as another user: the plugin, the tool, scripts. The checkout and
// the build tree may lie where other users cannot enter (a home directory
// of mode 0700, a `mktemp -d` directory), so programs are copied here
// first. It is made under /tmp with mode 0755 and belongs to the user
// running the test, so another user can run what it holds but change
// nothing in it. Removed with all it holds on destruction.
//
// Thread-safety: one owner thread.
#ifndef TARNWICK_TESTS_SUPPORT_PUBLIC_DIR_H_
#define TARNWICK_TESTS_SUPPORT_PUBLIC_DIR_H_

#include <sys/types.h>

#include <string>

namespace tarnwick::testing {

class PublicDir {
 public:
  PublicDir();
  ~PublicDir();
  PublicDir(const PublicDir&) = delete;
  PublicDir& operator=(const PublicDir&) = delete;

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }

  // Copies the program `from` in as `name`, mode 0755. Returns the copy's
  // path, or empty on failure.
  std::string CopyProgram(const std::string& from, const std::string& name);

  // Writes `content` as `name` with `mode`, replacing a file of that name
  // in one step (a process running the old one keeps it). Returns its
  // path, or empty on failure.
  std::string Write(const std::string& name, const std::string& content, mode_t mode);

 private:
  std::string path_;
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_PUBLIC_DIR_H_
