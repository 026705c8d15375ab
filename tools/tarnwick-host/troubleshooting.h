// The fixes of README.md's troubleshooting tables, for the set-up check.
// The build copies each row's error text and fix out of README.md
// (troubleshooting_rows.cmake), so the fixes printed here are README's own
// text and follow its edits.
//
// An error text in the tables is a pattern: `<...>` marks a part that
// varies (any text, also none), ↵ a line feed, and code spans joined by ↵
// form one text. A text may match several rows (exit status 1 with sudo's
// password complaint also matches exit status <N>); the row with the most
// fixed text wins. A fix's own `<name>` parts are filled in with what the
// error text held there (the path in `namei -l <path>`).
//
// Thread-safe: pure functions over constant data.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_TROUBLESHOOTING_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_TROUBLESHOOTING_H_

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::host {

struct TroubleshootingRow {
  std::string_view errorText;  // the table's cell, Markdown as written
  std::string_view fix;
};

// Every row, in README.md's order.
std::span<const TroubleshootingRow> TroubleshootingRows();

// The error-text pattern of a cell: its first code span and those joined
// to it by ↵, with ↵ made a line feed.
std::string PatternOf(std::string_view errorCell);

// The row that `text` matches best; null when none does.
const TroubleshootingRow* RowFor(std::string_view text);

// The fix of RowFor(`text`) with its parts filled in, or empty when no row
// matches.
std::string FixFor(std::string_view text);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_TROUBLESHOOTING_H_
