// Os: the small file-system interface through which configuration includes
// reach files, so that tests and fuzzers can put an in-memory file system in
// its place. sysOs is the implementation on the operating system.
//
// Errors read like the platform's: "open /x/y: no such file or directory",
// "stat /x: permission denied", "read /x: is a directory".
//
// Thread-safe: sysOs has no state and may be used from any thread. A File is
// used by one thread at a time.
#ifndef TARNWICK_FS_OS_H_
#define TARNWICK_FS_OS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "error/error.h"

namespace tarnwick::fs {

struct FileInfo {
  std::string Name;  // last element of the path
  std::int64_t Size = 0;
  bool IsDir = false;  // after following symbolic links
};

struct ReadResult {
  std::size_t n = 0;
  error::Error err;  // error::ErrEOF() at the end of the file
};

// An open file. The destructor closes a file that is still open, so no
// descriptor outlives its File.
class File {
 public:
  virtual ~File() = default;
  // Reads up to buf.size() bytes; at the end of the file 0 and error::ErrEOF().
  [[nodiscard]] virtual ReadResult Read(std::span<char> buf) = 0;
  // Closes the file; a second Close fails.
  [[nodiscard]] virtual error::Error Close() = 0;
};

struct OpenResult {
  std::unique_ptr<File> file;  // null when err is set
  error::Error err;
};

struct StatResult {
  FileInfo info;
  error::Error err;
};

struct ReadDirResult {
  std::vector<std::string> names;  // without "." and "..", ascending byte order
  error::Error err;
};

struct GetwdResult {
  std::string dir;
  error::Error err;
};

class Os {
 public:
  virtual ~Os() = default;
  // Opens `name` for reading only.
  [[nodiscard]] virtual OpenResult Open(const std::string& name) const = 0;
  // Status of `name`, following symbolic links.
  [[nodiscard]] virtual StatResult Stat(const std::string& name) const = 0;
  // True when `err` says that something already exists.
  virtual bool IsExist(const error::Error& err) const = 0;
  // The entry names of directory `name`.
  [[nodiscard]] virtual ReadDirResult ReadDir(const std::string& name) const = 0;
  // The current working directory.
  [[nodiscard]] virtual GetwdResult Getwd() const = 0;
};

// The operating system's file system. Every descriptor is opened
// close-on-exec and owned by the object that opened it.
class sysOs final : public Os {  // NOLINT(readability-identifier-naming): the system's name
 public:
  OpenResult Open(const std::string& name) const override;
  StatResult Stat(const std::string& name) const override;
  bool IsExist(const error::Error& err) const override;
  ReadDirResult ReadDir(const std::string& name) const override;
  GetwdResult Getwd() const override;
};

}  // namespace tarnwick::fs

#endif  // TARNWICK_FS_OS_H_
