// The fixes of README.md's troubleshooting tables, for the set-up check,
// and the error texts the check's problems are found by.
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
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_TROUBLESHOOTING_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_TROUBLESHOOTING_H_

#include <cstdint>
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

// The error texts the set-up check's problems lead to, one function a kind
// of problem: the text an item or the agent would show, by which the fix is
// found. Every problem the check reports names one of these, or the
// plugin's own text.
//
// Binary is empty.
std::string BinaryNotSetText();
// Nothing at `binary` (or it is relative, looked for in the agent's
// working directory).
std::string BinaryNotFoundText(const std::string& binary);
// stat of `binary` failed with `err` (EACCES: a directory above it).
std::string BinaryNotAccessibleText(const std::string& binary, int err);
// `binary` is not a program its runner may start.
std::string BinaryNotExecutableText(const std::string& binary);
// sudo is not in PATH.
std::string SudoNotFoundText();
// No sudoers rule lets the user run the command without a password.
std::string SudoRefusedText();
// A run that would pass its deadline of `seconds`.
std::string TimedOutText(std::int64_t seconds);
// The plugin program did not start or connect as `user`.
std::string PluginNotRunText(const std::string& user, const std::string& why);
// Plugins.TARNWICK.System.Path is missing or empty.
std::string PluginPathNotSetText();
// Plugins.TARNWICK.System.Path `path` is relative.
std::string PluginPathNotAbsoluteText(const std::string& path);
// The program `path` could not be run as `user`, for the reason `why`.
std::string PluginPathNotRunText(const std::string& path, const std::string& user,
                                 const std::string& why);
// The program `path`, asked for its version, did not say "tarnwick
// `version`" but `answer`.
std::string PluginVersionText(const std::string& path, const std::string& version,
                              const std::string& answer);
// A plugin deadline that leaves less than `grace` before the agent's
// Timeout; the three are durations as the texts print them ("25s").
std::string DeadlineTooLongText(const std::string& deadline, const std::string& grace,
                                const std::string& agentTimeout);
// The start marker `marker` is one the plugin, run as `user`, leaves
// alone, for the reason `why`.
std::string MarkerNotRewritableText(const std::string& marker, const std::string& user,
                                    const std::string& why);
// The plugin program `plugin` changed after the start marker was written.
std::string PluginNewerThanMarkerText(const std::string& plugin, const std::string& marker);
// visudo -c found an error; `output` is what it said.
std::string SudoersBrokenText(const std::string& output);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_TROUBLESHOOTING_H_
