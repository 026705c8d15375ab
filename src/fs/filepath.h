// Lexical operations on slash-separated file paths: cleaning, joining and
// splitting, with the results operators know from the usual tools ("" and
// "a/.." clean to ".", "/.." to "/"). Nothing here touches the file system.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_FS_FILEPATH_H_
#define TARNWICK_FS_FILEPATH_H_

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick::fs {

// The shortest path naming the same file, by lexical processing only:
// repeated slashes collapsed, "." elements removed, each ".." removed with
// the element before it, ".." at the start of a rooted path dropped, no
// trailing slash (except for "/"). An empty result is ".".
std::string Clean(std::string_view path);

// All but the last element, cleaned ("a" gives ".", "/a" gives "/").
std::string Dir(std::string_view path);

// The elements joined by slashes, empty ones left out, cleaned; "" when all
// are empty.
std::string Join(std::initializer_list<std::string_view> elems);

struct SplitPath {
  std::string_view dir;   // up to and including the last slash
  std::string_view file;  // after the last slash
};

// Splits just after the last slash.
SplitPath Split(std::string_view path);

inline bool IsAbs(std::string_view path) { return !path.empty() && path.front() == '/'; }

// True when `path` holds one of the pattern characters * ? [ or backslash.
inline bool HasMeta(std::string_view path) {
  return path.find_first_of("*?[\\") != std::string_view::npos;
}

}  // namespace tarnwick::fs

#endif  // TARNWICK_FS_FILEPATH_H_
