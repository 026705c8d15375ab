// The search for a program named without a slash in the directories of
// PATH, the way a shell finds it, so that a caller can tell "not found"
// apart from "found but refused by the system" before starting anything.
//
// Thread-safe: reads the environment, which nothing in this process changes
// once threads run.
#ifndef TARNWICK_PROCESS_LOOK_PATH_H_
#define TARNWICK_PROCESS_LOOK_PATH_H_

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::process {

// The first candidate dir/name, for each directory of `pathList` (entries
// separated by ':', an empty entry meaning the working directory), that is a
// regular file this process may execute. nullopt when there is none, also
// for an empty `pathList`.
// REQUIRES: `name` holds no slash.
std::optional<std::string> LookPathIn(std::string_view name, std::string_view pathList);

// LookPathIn with the value of the PATH environment variable (none: empty).
std::optional<std::string> LookPath(std::string_view name);

}  // namespace tarnwick::process

#endif  // TARNWICK_PROCESS_LOOK_PATH_H_
