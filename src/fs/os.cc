/*
 * Implements Os with POSIX calls. Each operation first rejects names holding a NUL, retries open
 * on EINTR, and turns errno into a PathError that names the operation and the path. Open wraps the
 * descriptor in an FdFile, which owns it through a UniqueFd until Close or destruction. ReadDir
 * hands its descriptor over to a DIR stream and returns the sorted entry names.
 */
#include "fs/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "error/os_error.h"
#include "types/unique_fd.h"

namespace tarnwick::fs {
namespace {

// A name holding a NUL byte cannot reach the system intact: the call would
// silently act on the part before the NUL.
bool HasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// Trailing slashes are stripped but one is kept, so "/" and "//" give "/", "a/b/" gives "b", and
// "" gives ".".
std::string BaseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return ".";
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

class FdFile final : public File {
 public:
  FdFile(types::UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  ReadResult Read(std::span<char> buf) override {
    if (!fd_) return {0, error::Plain("read " + name_ + ": file already closed")};
    // An empty buffer returns 0 with no error and makes no system call, so it never reports EOF.
    if (buf.empty()) return {};
    // Only EINTR is retried; a short read is returned as it is.
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
      if (n > 0) return {static_cast<std::size_t>(n), nullptr};
      if (n == 0) return {0, error::ErrEOF()};
      if (errno != EINTR) return {0, error::PathError("read", name_, errno)};
    }
  }

  error::Error Close() override {
    if (!fd_) return error::Plain("close " + name_ + ": file already closed");
    // close(2) releases the descriptor even when it reports an error, so it
    // is never retried.
    const int rc = ::close(fd_.release());
    // fd_ was released above, so a second Close fails with "already closed" whether or not this
    // one succeeded.
    return rc == 0 ? nullptr : error::PathError("close", name_, errno);
  }

 private:
  types::UniqueFd fd_;  // invalid once closed
  std::string name_;
};

struct DirCloser {
  // closedir also closes the descriptor the stream took over from fdopendir.
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

OpenResult sysOs::Open(const std::string& name) const {
  if (HasNul(name)) return {nullptr, error::PathError("open", name, EINVAL)};
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {nullptr, error::PathError("open", name, errno)};
  return {std::make_unique<FdFile>(types::UniqueFd(fd), name), nullptr};
}

StatResult sysOs::Stat(const std::string& name) const {
  if (HasNul(name)) return {{}, error::PathError("stat", name, EINVAL)};
  struct stat st {};
  // stat follows symbolic links, so IsDir and Size describe the target.
  if (::stat(name.c_str(), &st) != 0) return {{}, error::PathError("stat", name, errno)};
  return {{BaseName(name), static_cast<std::int64_t>(st.st_size), S_ISDIR(st.st_mode)}, nullptr};
}

bool sysOs::IsExist(const error::Error& err) const {
  // The errors made here end in the reason text; "exists" means EEXIST or
  // ENOTEMPTY, as for a directory that cannot be replaced.
  if (!err) return false;
  const std::string text = err->Error();
  for (const int errnum : {EEXIST, ENOTEMPTY}) {
    // Matches when the text ends in ": " followed by the reason for EEXIST or ENOTEMPTY.
    const std::string reason = ": " + error::ErrnoText(errnum);
    if (text.size() >= reason.size() &&
        text.compare(text.size() - reason.size(), reason.size(), reason) == 0) {
      return true;
    }
  }
  return false;
}

ReadDirResult sysOs::ReadDir(const std::string& name) const {
  if (HasNul(name)) return {{}, error::PathError("open", name, EINVAL)};
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {{}, error::PathError("open", name, errno)};
  types::UniqueFd owned(fd);
  // If fdopendir fails, owned still holds the descriptor and closes it on return; it is released
  // only after the stream exists, so nothing closes it twice.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(owned.get()));
  if (!dir) return {{}, error::PathError("fdopendir", name, errno)};
  owned.release();  // the DIR stream owns the descriptor now

  ReadDirResult out;
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first tells the two
    // apart.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) return {{}, error::PathError("readdirent", name, errno)};
      break;
    }
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    out.names.emplace_back(n);
  }
  std::sort(out.names.begin(), out.names.end());
  return out;
}

GetwdResult sysOs::Getwd() const {
  // Starts with 256 bytes and doubles on ERANGE; getcwd writes a NUL after the path, so resizing
  // at the first NUL leaves just the path.
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(buf.find('\0'));
      return {std::move(buf), nullptr};
    }
    if (errno != ERANGE) return {{}, error::SyscallError("getwd", errno)};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tarnwick::fs
