// Include directives of configuration text, and the process-wide state they
// use: the file system (an Os, the operating system's unless replaced) and
// the path of the main configuration file, against whose directory relative
// include paths are resolved (empty unless set: the current directory).
//
// An include names a file, a directory (every entry directly in it, hidden
// ones included, in ascending byte order; subdirectories skipped) or a
// pattern in the last element of the path (the matching entries, in the
// same order). Its first failure is prefixed once, where it happens:
//   cannot include "PATH": MESSAGE     or, for a malformed pattern,
//   cannot load file: MESSAGE
// and passes unchanged through every enclosing include.
//
// Thread-safe: the process-wide state may be read and replaced from any
// thread; a tree is read by one thread at a time.
#ifndef TARNWICK_CONF_INCLUDE_H_
#define TARNWICK_CONF_INCLUDE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conf/node.h"
#include "error/error.h"
#include "fs/os.h"

namespace tarnwick::conf {

// The file system includes read through.
std::shared_ptr<const fs::Os> FileSystem();
// Replaces it (null puts the operating system's back) and gives the
// previous one.
std::shared_ptr<const fs::Os> SetFileSystem(std::shared_ptr<const fs::Os> os);

// The path of the main configuration file ("" by default).
std::string ConfigPath();
void SetConfigPath(std::string path);

// Reads every file that the Include value `path` names into the tree under
// `root`. Every file opened is closed before it returns.
[[nodiscard]] error::Error loadInclude(Node& root, std::string_view path);

// "path should be absolute" when `path` holds a "*" with no "/" before its
// first "*"; null otherwise.
[[nodiscard]] error::Error checkGlobPattern(std::string_view path);

// The error of a failed include: `err` itself once the tree has reported an
// include failure; else, marking the tree, "cannot include \"PATH\": ..."
// or, without a path, "cannot load file: ...", unwrapping to `err`.
error::Error newIncludeError(Node& root, std::optional<std::string_view> path, error::Error err);

}  // namespace tarnwick::conf

#endif  // TARNWICK_CONF_INCLUDE_H_
