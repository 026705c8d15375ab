/*
 * Reads configuration text line by line into a Node tree. parseConfig trims each line, skips blank
 * and comment lines, and checks length and UTF-8. It then calls parseLine, which uses
 * validateParameterName, to split name=value. Include lines hand the same root to loadInclude, and
 * root.level counts the nesting depth.
 */
#include "conf/parser.h"

#include "conf/include.h"
#include "conf/trim.h"
#include "fmt/format.h"
#include "types/utf8.h"

namespace tarnwick::conf {
namespace {

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

}  // namespace

error::Error parseConfig(Node& root, std::string_view text) {
  // An error return leaves level raised; the tree is then to be dropped, per the header.
  ++root.level;
  std::int64_t lineNo = 0;
  std::size_t start = 0;
  for (bool last = false; !last;) {
    std::size_t end = text.find('\n', start);
    // A final segment without a newline ends the loop; text ending in "\n" yields a last empty
    // line that is skipped.
    if (end == std::string_view::npos) {
      end = text.size();
      last = true;
    }
    const std::string_view line = TrimSpace(text.substr(start, end - start));
    start = end + 1;
    ++lineNo;

    // Length is checked after trimming and before the comment test, so an overlong comment line
    // also fails.
    if (line.size() > kMaxLineBytes) {
      return fmt::Errorf("cannot parse configuration at line %d: limit of %d bytes is exceeded",
                         lineNo, kMaxLineBytes);
    }
    if (line.empty() || line.front() == '#') continue;
    // Comment lines have already been skipped, so they are never checked as UTF-8.
    if (!types::ValidUTF8(line)) {
      return fmt::Errorf("cannot parse configuration at line %d: not a valid UTF-8 character found",
                         lineNo);
    }
    const ParsedLine parsed = parseLine(line);
    if (parsed.err) {
      return fmt::Errorf("cannot parse configuration at line %d: %w", lineNo, parsed.err);
    }
    if (parsed.name == "Include") {
      // Greater-or-equal keeps a root handed in at a deeper level bounded too.
      if (root.level >= kMaxIncludeLevel) return fmt::Errorf("include depth exceeded limits");
      if (error::Error err = loadInclude(root, parsed.value)) return err;
      continue;
    }
    root.add(parsed.name, parsed.value, lineNo);
  }
  --root.level;
  return nullptr;
}

ParsedLine parseLine(std::string_view line) {
  // The split is at the first "=", so "A=b=c" gives name "A" and value "b=c".
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {{}, {}, fmt::Errorf("missing assignment operator")};
  const std::string_view name = TrimSpace(line.substr(0, eq));
  if (name.empty()) return {{}, {}, fmt::Errorf("missing variable name")};
  if (error::Error err = validateParameterName(name)) return {{}, {}, err};
  return {name, TrimSpace(line.substr(eq + 1)), nullptr};
}

error::Error validateParameterName(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsNameByte(name[i])) {
      // The position is reported counting from 1.
      return fmt::Errorf("invalid character '%c' at position %d", name[i], i + 1);
    }
  }
  return nullptr;
}

}  // namespace tarnwick::conf
