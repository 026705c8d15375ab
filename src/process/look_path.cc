#include "process/look_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick::process {
namespace {

bool IsExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Checked against the effective ids, as execve will; for root any
  // execute bit is enough.
  return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::optional<std::string> LookPathIn(std::string_view name, std::string_view pathList) {
  if (pathList.empty() || name.empty() || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string candidate;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = pathList.find(':', start);
    std::string_view dir = pathList.substr(start, end - start);
    // "." and the empty entry name the working directory; the candidate is
    // then the bare name, which execve resolves against it.
    if (dir.empty() || dir == ".") {
      candidate.assign(name);
    } else {
      candidate.assign(dir);
      if (candidate.back() != '/') candidate.push_back('/');
      candidate.append(name);
    }
    if (IsExecutable(candidate)) return candidate;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> LookPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return LookPathIn(name, path != nullptr ? path : "");
}

}  // namespace tarnwick::process
