/*
 * Handles slash-separated paths as text, never touching the file system. Clean normalises a path,
 * and Dir and Join run their results through it, while Split only cuts at the last slash.
 */
#include "fs/filepath.h"

#include <vector>

namespace tarnwick::fs {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // ".." removes the previous element unless that element is itself "..", so "a/../../b"
      // becomes "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(elem);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(kept[k]);
  }
  return out.empty() ? "." : out;
}

std::string Dir(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Keeps the slash so that "/x" yields "/" rather than "."; "a/b/c" gives "a/b", and a path
  // without a slash gives ".".
  return Clean(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (const std::string_view e : elems) {
    if (e.empty()) continue;
    if (any) joined.push_back('/');
    joined.append(e);
    any = true;
  }
  // When every element is empty the result is "" rather than Clean's ".".
  return any ? Clean(joined) : std::string();
}

SplitPath Split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  // The directory part keeps its trailing slash: "a/b" splits into "a/" and "b".
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace tarnwick::fs
