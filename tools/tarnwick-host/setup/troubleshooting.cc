/*
 * Finds the troubleshooting row whose pattern matches an error text and fills that row's fix with
 * the parts of the text the pattern captured. PatternOf takes the pattern from a row's errorText
 * cell, and partsOf splits it into fixed parts and <named> varying parts. matchFrom matches the
 * whole text against those parts, and bestMatch keeps the matching row with the most fixed text;
 * fillIn then puts the captures into that row's fix. The functions at the end build fixed error
 * texts for the set-up steps.
 */
#include "setup/troubleshooting.h"

#include <map>
#include <vector>

#include "error/os_error.h"

namespace tarnwick::host {
namespace {

constexpr TroubleshootingRow kRows[] = {
#include "setup/troubleshooting_rows.inc"
};

// Three bytes in UTF-8; inside a pattern cell it stands for a line feed.
constexpr std::string_view kLineFeedMark = "\u21b5";  // ↵

// A pattern in parts: fixed text, or the name of a varying part.
struct Part {
  std::string text;
  bool varies = false;
};

std::vector<Part> partsOf(std::string_view pattern) {
  std::vector<Part> parts;
  std::string fixed;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('<', at);
    // A '<' with no later '>' ends the parsing, and the rest, '<' included, becomes fixed text.
    const std::size_t close = open == std::string_view::npos ? open : pattern.find('>', open);
    if (close == std::string_view::npos) {
      fixed.append(pattern.substr(at));
      break;
    }
    fixed.append(pattern.substr(at, open - at));
    if (!fixed.empty()) parts.push_back({std::move(fixed), false});
    fixed.clear();
    // "cannot access <path>: <why>" gives fixed "cannot access ", varying "path", fixed ": " and
    // varying "why"; "<>" gives a varying part with an empty name.
    parts.push_back({std::string(pattern.substr(open + 1, close - open - 1)), true});
    at = close + 1;
  }
  if (!fixed.empty()) parts.push_back({std::move(fixed), false});
  return parts;
}

using Captures = std::map<std::string, std::string>;

// Whether parts[i..] match text[at..]; a varying part takes as little as
// it can.
bool matchFrom(const std::vector<Part>& parts, std::size_t i, std::string_view text, std::size_t at,
               Captures& captures) {
  // Anchored at both ends: the match succeeds only when the parts use up the whole text.
  if (i == parts.size()) return at == text.size();
  const Part& p = parts[i];
  if (!p.varies) {
    return text.substr(at).starts_with(p.text) &&
           matchFrom(parts, i + 1, text, at + p.text.size(), captures);
  }
  // Tries the shortest span first and backtracks to longer ones; a varying part at the end of the
  // pattern takes the rest of the text.
  for (std::size_t end = at; end <= text.size(); ++end) {
    if (matchFrom(parts, i + 1, text, end, captures)) {
      // Captures are stored only along the successful path, innermost first, so when a name occurs
      // twice, the value of its later part is kept.
      captures.try_emplace(p.text, text.substr(at, end - at));
      return true;
    }
  }
  return false;
}

// Ranks matching rows: more fixed text means a more specific pattern.
std::size_t fixedLength(const std::vector<Part>& parts) {
  std::size_t n = 0;
  for (const Part& p : parts) n += p.varies ? 0 : p.text.size();
  return n;
}

std::string fillIn(std::string_view fix, const Captures& captures) {
  std::string out(fix);
  for (const auto& [name, value] : captures) {
    const std::string mark = "<" + name + ">";
    // The search resumes after the inserted value, so a value holding its own mark is not replaced
    // again; marks with no capture stay as written.
    for (std::size_t at = out.find(mark); at != std::string::npos;
         at = out.find(mark, at + value.size())) {
      out.replace(at, mark.size(), value);
    }
  }
  return out;
}

}  // namespace

std::span<const TroubleshootingRow> TroubleshootingRows() { return kRows; }

std::string PatternOf(std::string_view cell) {
  std::string pattern;
  std::size_t at = cell.find('`');
  while (at != std::string_view::npos) {
    const std::size_t end = cell.find('`', at + 1);
    if (end == std::string_view::npos) break;
    pattern.append(cell.substr(at + 1, end - at - 1));
    // Another span follows when only ↵ stands between the two.
    const std::string_view rest = cell.substr(end + 1);
    // The cell "`a`↵`b` then `c`" gives "a", then "a↵b"; the text before `c` is not ↵, so `c` is
    // left out and the result is "a\nb". A cell with no closed backtick span gives an empty
    // pattern.
    if (!rest.starts_with(kLineFeedMark) || !rest.substr(kLineFeedMark.size()).starts_with('`')) {
      break;
    }
    pattern += kLineFeedMark;
    at = end + 1 + kLineFeedMark.size();
  }
  for (std::size_t m = pattern.find(kLineFeedMark); m != std::string::npos;
       m = pattern.find(kLineFeedMark, m + 1)) {
    // Every ↵, including one written inside a span, becomes a newline, so a pattern can match text
    // of several lines, such as SudoRefusedText's.
    pattern.replace(m, kLineFeedMark.size(), "\n");
  }
  return pattern;
}

namespace {

struct Match {
  const TroubleshootingRow* row = nullptr;
  Captures captures;
};

Match bestMatch(std::string_view text) {
  Match best;
  std::size_t bestLength = 0;
  for (const TroubleshootingRow& row : kRows) {
    // Each row's pattern is parsed again on every call.
    const std::vector<Part> parts = partsOf(PatternOf(row.errorText));
    Captures captures;
    // A row with an empty pattern has no parts and is never chosen.
    if (parts.empty() || !matchFrom(parts, 0, text, 0, captures)) continue;
    const std::size_t length = fixedLength(parts);
    // The comparison is strict, so on a tie in fixed length the earlier row of kRows stays.
    if (best.row == nullptr || length > bestLength) {
      best = {&row, std::move(captures)};
      bestLength = length;
    }
  }
  return best;
}

}  // namespace

const TroubleshootingRow* RowFor(std::string_view text) { return bestMatch(text).row; }

std::string FixFor(std::string_view text) {
  const Match m = bestMatch(text);
  // Empty when no row matches; StepProblem then uses its own fallback text.
  return m.row == nullptr ? std::string() : fillIn(m.row->fix, m.captures);
}

// These texts are matched against the patterns exactly as written, so a change of wording here can
// change which row, if any, FixFor picks for them.
std::string BinaryNotSetText() {
  return "TARNWICK not installed or Plugins.TARNWICK.Binary not set";
}

std::string BinaryNotFoundText(const std::string& binary) {
  return "TARNWICK not installed: " + binary + " not found";
}

std::string BinaryNotAccessibleText(const std::string& binary, int err) {
  return "cannot access " + binary + ": " + error::PathError("stat", binary, err)->Error();
}

std::string BinaryNotExecutableText(const std::string& binary) {
  // The empty "(stderr: )" here, and in SudoRefusedText the newline before ")", are part of the
  // text that is matched.
  return "TARNWICK command failed: fork/exec " + binary + ": permission denied (stderr: )";
}

std::string SudoNotFoundText() {
  return "TARNWICK command failed: exec: \"sudo\": executable file not found in $PATH (stderr: )";
}

std::string SudoRefusedText() {
  return "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required\n)";
}

std::string TimedOutText(std::int64_t seconds) {
  return "TARNWICK command timed out after " + std::to_string(seconds) + "s";
}

std::string PluginNotRunText(const std::string& user, const std::string& why) {
  return "the plugin could not be run as " + user + ": " + why;
}

std::string PluginPathNotSetText() { return "Plugins.TARNWICK.System.Path is not set"; }

std::string PluginPathNotAbsoluteText(const std::string& path) {
  return "Plugins.TARNWICK.System.Path is not an absolute path: " + path;
}

std::string PluginPathNotRunText(const std::string& path, const std::string& user,
                                 const std::string& why) {
  return "Plugins.TARNWICK.System.Path " + path + " cannot be run as " + user + ": " + why;
}

std::string PluginVersionText(const std::string& path, const std::string& version,
                              const std::string& answer) {
  return "Plugins.TARNWICK.System.Path " + path + " is not tarnwick " + version + ": " + answer;
}

std::string DeadlineTooLongText(const std::string& deadline, const std::string& grace,
                                const std::string& agentTimeout) {
  return "the plugin's deadline of " + deadline + " leaves less than " + grace +
         " before the agent's Timeout of " + agentTimeout;
}

std::string MarkerNotRewritableText(const std::string& marker, const std::string& user,
                                    const std::string& why) {
  return "the start marker " + marker + " cannot be rewritten by " + user + ": " + why;
}

std::string PluginNewerThanMarkerText(const std::string& plugin, const std::string& marker) {
  return "the plugin program " + plugin + " changed after the start marker " + marker +
         " was written";
}

std::string SudoersBrokenText(const std::string& output) {
  return "visudo -c finds the sudoers files broken: " + output;
}

}  // namespace tarnwick::host
