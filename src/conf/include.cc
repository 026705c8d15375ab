#include "conf/include.h"

#include <vector>

#include "conf/parser.h"
#include "fmt/format.h"
#include "fs/filepath.h"
#include "fs/match.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"

namespace tarnwick::conf {
namespace {

struct ProcessState {
  sync::Mutex mu;
  std::shared_ptr<const fs::Os> os GUARDED_BY(mu) = std::make_shared<fs::sysOs>();
  std::string configPath GUARDED_BY(mu);
};

ProcessState& State() {
  static ProcessState* state = new ProcessState();  // never destroyed: usable at exit
  return *state;
}

struct ReadFileResult {
  std::string bytes;
  error::Error err;
};

// Reads the whole of `name`; the file is closed on every path out.
ReadFileResult ReadFile(const fs::Os& os, const std::string& name) {
  fs::OpenResult opened = os.Open(name);
  if (opened.err) return {{}, opened.err};
  ReadFileResult out;
  char buf[8192];
  for (;;) {
    const fs::ReadResult r = opened.file->Read(buf);
    out.bytes.append(buf, r.n);
    if (r.err == error::ErrEOF()) break;
    if (r.err) {
      out.err = r.err;
      break;
    }
  }
  (void)opened.file->Close();  // read-only: nothing is lost if closing fails
  return out;
}

struct FileList {
  std::vector<std::string> files;
  error::Error err;
  bool withPath = true;  // false: the failure names no path
};

// The entries of the directory part of `pattern` whose names match its
// last element, joined to that directory, in ascending byte order.
FileList Glob(const fs::Os& os, const std::string& pattern) {
  const fs::SplitPath split = fs::Split(pattern);
  std::string dir = split.dir.empty() ? "." : std::string(split.dir);
  if (dir.size() > 1) dir.pop_back();  // the trailing slash
  // A malformed pattern is refused whatever the directory holds.
  if (const fs::MatchResult m = fs::Match(split.file, ""); m.err) return {{}, m.err, false};
  fs::ReadDirResult listed = os.ReadDir(dir);
  if (listed.err) return {{}, listed.err};
  FileList out;
  for (const std::string& name : listed.names) {
    if (fs::Match(split.file, name).matched) out.files.push_back(fs::Join({dir, name}));
  }
  return out;
}

}  // namespace

std::shared_ptr<const fs::Os> FileSystem() {
  ProcessState& s = State();
  sync::MutexLock lock(&s.mu);
  return s.os;
}

std::shared_ptr<const fs::Os> SetFileSystem(std::shared_ptr<const fs::Os> os) {
  if (!os) os = std::make_shared<fs::sysOs>();
  ProcessState& s = State();
  sync::MutexLock lock(&s.mu);
  std::swap(s.os, os);
  return os;
}

std::string ConfigPath() {
  ProcessState& s = State();
  sync::MutexLock lock(&s.mu);
  return s.configPath;
}

void SetConfigPath(std::string path) {
  ProcessState& s = State();
  sync::MutexLock lock(&s.mu);
  s.configPath = std::move(path);
}

error::Error checkGlobPattern(std::string_view path) {
  const std::size_t star = path.find('*');
  if (star == std::string_view::npos) return nullptr;
  if (path.substr(0, star).find('/') == std::string_view::npos) {
    return fmt::Errorf("path should be absolute");
  }
  return nullptr;
}

error::Error newIncludeError(Node& root, std::optional<std::string_view> path, error::Error err) {
  if (root.includeFail) return err;
  root.includeFail = true;
  if (path) return fmt::Errorf("cannot include \"%s\": %w", *path, err);
  return fmt::Errorf("cannot load file: %w", err);
}

error::Error loadInclude(Node& root, std::string_view value) {
  // One file system for the whole include, even if it is replaced meanwhile.
  const std::shared_ptr<const fs::Os> osRef = FileSystem();
  const fs::Os& os = *osRef;

  std::string path = fs::Clean(value);
  if (error::Error err = checkGlobPattern(path)) return newIncludeError(root, path, err);

  if (!fs::IsAbs(path)) {
    // Making the absolute form needs the working directory, which may be
    // gone; a relative path always differs from its absolute form.
    const fs::GetwdResult wd = os.Getwd();
    if (wd.err) return newIncludeError(root, path, wd.err);
    path = fs::Join({fs::Dir(ConfigPath()), path});
  }

  if (fs::HasMeta(fs::Dir(path))) {
    return newIncludeError(root, path, fmt::Errorf("glob pattern is supported only in file names"));
  }

  if (!fs::HasMeta(path)) {
    const fs::StatResult st = os.Stat(path);
    if (st.err) return newIncludeError(root, path, st.err);
    if (st.info.IsDir) path = fs::Join({path, "*"});
  } else {
    const std::string dir = fs::Dir(path);
    const fs::StatResult st = os.Stat(dir);
    if (st.err) return newIncludeError(root, path, st.err);
    if (!st.info.IsDir) {
      return newIncludeError(root, path, fmt::Errorf("base path is not a directory"));
    }
  }

  FileList list;
  if (fs::HasMeta(path)) {
    list = Glob(os, path);
    if (list.err) {
      if (!list.withPath) return newIncludeError(root, std::nullopt, list.err);
      return newIncludeError(root, path, list.err);
    }
  } else {
    list.files.push_back(path);
  }

  for (const std::string& file : list.files) {
    const fs::StatResult st = os.Stat(file);
    if (st.err) return newIncludeError(root, file, st.err);
    if (st.info.IsDir) continue;
    const ReadFileResult contents = ReadFile(os, file);
    if (contents.err) return newIncludeError(root, file, contents.err);
    if (error::Error err = parseConfig(root, contents.bytes)) {
      return newIncludeError(root, file, err);
    }
  }
  return nullptr;
}

}  // namespace tarnwick::conf
