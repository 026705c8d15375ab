#include "process/proc_children.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "types/unique_fd.h"

namespace tarnwick::process {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// A decimal process id, or nullopt for any other text.
std::optional<pid_t> ParsePid(const char* s) {
  if (*s < '1' || *s > '9') return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (*end != '\0' || v <= 0 || v > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(v);
}

// The parent id from /proc/<pid>/stat. Its second field, the command name,
// is in parentheses and may hold blanks and parentheses of its own, so the
// fields after it are counted from the last ')': state, then the parent.
std::optional<pid_t> ParentOf(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  types::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buf[1024];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (close == nullptr) return std::nullopt;
  // ") S 1234 ..."
  const char* p = close + 1;
  while (*p == ' ') ++p;
  if (*p == '\0') return std::nullopt;
  ++p;  // the state letter
  char* end = nullptr;
  const long ppid = std::strtol(p, &end, 10);
  if (end == p) return std::nullopt;
  return static_cast<pid_t>(ppid);
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return children;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::optional<pid_t> pid = ParsePid(entry->d_name);
    if (!pid) continue;
    if (ParentOf(entry->d_name) == parent) children.push_back(*pid);
  }
  return children;
}

}  // namespace tarnwick::process
