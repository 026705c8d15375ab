/*
 * Makes a directory under /tmp with mkdtemp, opens it to mode 0755 and places programs and files
 * in it by name. Each method returns an empty string while path_ is empty, so a failed set-up
 * makes every later call fail instead of writing elsewhere, and the destructor removes the whole
 * tree.
 */
#include "support/public_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace tarnwick::testing {

namespace fs = std::filesystem;

PublicDir::PublicDir() {
  char tmpl[] = "/tmp/tarnwick-public-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return;
  // mkdtemp creates the directory as 0700. If widening it fails, the directory is removed so that
  // path_ stays empty.
  if (::chmod(tmpl, 0755) != 0) {
    ::rmdir(tmpl);
    return;
  }
  path_ = tmpl;
}

PublicDir::~PublicDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string PublicDir::CopyProgram(const std::string& from, const std::string& name) {
  if (path_.empty()) return "";
  const std::string to = path_ + "/" + name;
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec || ::chmod(to.c_str(), 0755) != 0) return "";
  return to;
}

std::string PublicDir::Write(const std::string& name, const std::string& content, mode_t mode) {
  if (path_.empty()) return "";
  const std::string to = path_ + "/" + name;
  // Writing under a sibling name and then renaming it over the target replaces the file in one
  // step.
  const std::string staged = to + ".new";
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) return "";
  }
  if (::chmod(staged.c_str(), mode) != 0 || std::rename(staged.c_str(), to.c_str()) != 0) return "";
  return to;
}

}  // namespace tarnwick::testing
