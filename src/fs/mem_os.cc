/*
 * In-memory Os that turns every name into a key through Key (cleaned, and made absolute from wd_)
 * and looks it up in three tables: the file map, the directory set and the denied set. Open hands
 * out MemFile objects that point straight at the stored contents and share the open-file counter
 * with the MemOs. Stat and ReadDir read the same tables, and a directory listing is built from the
 * parents of the stored paths, so nothing but AddFile and AddDir creates entries.
 */
#include "fs/mem_os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "error/os_error.h"
#include "fs/filepath.h"

namespace tarnwick::fs {
namespace {

class MemFile final : public File {
 public:
  // `contents` null: a directory, which opens but cannot be read.
  MemFile(std::string name, const std::string* contents, std::shared_ptr<std::atomic<int>> open)
      : name_(std::move(name)), contents_(contents), open_(std::move(open)) {
    // The counter goes up once per file; closed_ makes sure it comes down exactly once, by Close
    // or else by the destructor.
    ++*open_;
  }
  ~MemFile() override {
    if (!closed_) --*open_;
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  // Reads straight from the map's string, so if AddFile replaces the same name later, an open file
  // sees the new contents from pos_ on.
  ReadResult Read(std::span<char> buf) override {
    if (closed_) return {0, error::Plain("read " + name_ + ": file already closed")};
    if (contents_ == nullptr) return {0, error::PathError("read", name_, EISDIR)};
    // An empty buf before the end returns 0 with no error; only reaching the end gives ErrEOF.
    if (pos_ == contents_->size()) return {0, error::ErrEOF()};
    const std::size_t n = std::min(buf.size(), contents_->size() - pos_);
    std::memcpy(buf.data(), contents_->data() + pos_, n);
    pos_ += n;
    return {n, nullptr};
  }

  error::Error Close() override {
    if (closed_) return error::Plain("close " + name_ + ": file already closed");
    closed_ = true;
    --*open_;
    return nullptr;
  }

 private:
  std::string name_;
  const std::string* contents_;  // owned by the MemOs, which outlives its files
  std::size_t pos_ = 0;
  bool closed_ = false;
  std::shared_ptr<std::atomic<int>> open_;
};

}  // namespace

MemOs::MemOs() : open_(std::make_shared<std::atomic<int>>(0)) { dirs_.insert("/"); }

std::string MemOs::Key(const std::string& name) const {
  // A relative name is joined to wd_ and cleaned, e.g. "x/../y" with wd_ "/w" gives "/w/y".
  return IsAbs(name) ? Clean(name) : Join({wd_, name});
}

void MemOs::AddDir(const std::string& path) {
  // Inserts the path, then each parent, stopping at the first one already present; "/" is always
  // present, so it ends there at the latest. With only "/", AddDir("/a/b") inserts "/a/b" and
  // "/a".
  for (std::string p = Key(path); dirs_.insert(p).second; p = Dir(p)) {
  }
}

void MemOs::AddFile(const std::string& path, std::string contents) {
  const std::string key = Key(path);
  AddDir(Dir(key));
  files_[key] = std::move(contents);
}

void MemOs::Deny(const std::string& path) { denied_.insert(Key(path)); }

OpenResult MemOs::Open(const std::string& name) const {
  const std::string key = Key(name);
  // Denial is checked before existence, so a denied path that does not exist reports EACCES rather
  // than ENOENT; a file key wins over a directory key.
  if (denied_.count(key) != 0) return {nullptr, error::PathError("open", name, EACCES)};
  if (const auto it = files_.find(key); it != files_.end()) {
    return {std::make_unique<MemFile>(name, &it->second, open_), nullptr};
  }
  if (dirs_.count(key) != 0) return {std::make_unique<MemFile>(name, nullptr, open_), nullptr};
  return {nullptr, error::PathError("open", name, ENOENT)};
}

StatResult MemOs::Stat(const std::string& name) const {
  const std::string key = Key(name);
  // The key "/" splits into an empty file part, so the root is named "/".
  const std::string base(Split(key).file.empty() ? "/" : Split(key).file);
  if (const auto it = files_.find(key); it != files_.end()) {
    return {{base, static_cast<std::int64_t>(it->second.size()), false}, nullptr};
  }
  if (dirs_.count(key) != 0) return {{base, 0, true}, nullptr};
  return {{}, error::PathError("stat", name, ENOENT)};
}

// The errors made here use the system's error texts, so the system's test classifies them too.
bool MemOs::IsExist(const error::Error& err) const { return sysOs().IsExist(err); }

ReadDirResult MemOs::ReadDir(const std::string& name) const {
  const std::string key = Key(name);
  if (denied_.count(key) != 0) return {{}, error::PathError("open", name, EACCES)};
  if (dirs_.count(key) == 0) {
    return {{}, error::PathError("open", name, files_.count(key) != 0 ? ENOTDIR : ENOENT)};
  }
  ReadDirResult out;
  const auto collect = [&](const std::string& path) {
    // Keeps only direct children of key; the path != key test keeps "/" out of its own listing,
    // since Dir("/") is "/".
    if (path != key && Dir(path) == key) {
      out.names.emplace_back(Split(path).file);
    }
  };
  for (const auto& [path, contents] : files_) collect(path);
  for (const std::string& dir : dirs_) collect(dir);
  std::sort(out.names.begin(), out.names.end());
  return out;
}

GetwdResult MemOs::Getwd() const {
  // A set error wins over wd_ for as long as it is set.
  if (getwdErr_) return {{}, getwdErr_};
  return {wd_, nullptr};
}

}  // namespace tarnwick::fs
