// MemOs: an in-memory file system behind the Os interface, for tests,
// fuzzers and tools that exercise configuration includes without touching
// the disk. Paths are cleaned and, when relative, taken from the working
// directory ("/" unless set). Errors read as the system's would ("open
// /x: no such file or directory"). It counts the files open at any moment,
// so that a caller can check that none is left open.
//
// Thread-safe: the Os operations may be called from any thread; set the
// contents up before sharing the object.
#ifndef TARNWICK_FS_MEM_OS_H_
#define TARNWICK_FS_MEM_OS_H_

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "fs/os.h"

namespace tarnwick::fs {

class MemOs final : public Os {
 public:
  MemOs();

  // Adds a file (replacing one of that name), creating its directories.
  void AddFile(const std::string& path, std::string contents);
  // Adds a directory and the directories above it.
  void AddDir(const std::string& path);
  // Makes Open and ReadDir of `path` fail with "permission denied".
  void Deny(const std::string& path);
  // The working directory (absolute), or the failure Getwd reports.
  void SetWd(std::string dir) { wd_ = std::move(dir); }
  void SetGetwdError(error::Error err) { getwdErr_ = std::move(err); }

  // Files opened and not yet closed or destroyed.
  int OpenFiles() const { return open_->load(); }

  OpenResult Open(const std::string& name) const override;
  StatResult Stat(const std::string& name) const override;
  bool IsExist(const error::Error& err) const override;
  ReadDirResult ReadDir(const std::string& name) const override;
  GetwdResult Getwd() const override;

 private:
  std::string Key(const std::string& name) const;

  std::map<std::string, std::string> files_;  // cleaned absolute path -> contents
  std::set<std::string> dirs_;                // cleaned absolute paths; "/" always
  std::set<std::string> denied_;
  std::string wd_ = "/";
  error::Error getwdErr_;
  std::shared_ptr<std::atomic<int>> open_;  // shared with the files handed out
};

}  // namespace tarnwick::fs

#endif  // TARNWICK_FS_MEM_OS_H_
