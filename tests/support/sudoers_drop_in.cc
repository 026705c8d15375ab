/*
 * Builds the test drop-in from the packaged sudoers example and installs it under /etc/sudoers.d.
 * Text reads the example and, if asked, puts its commented command_timeout line in force. It then
 * checks that the non-comment rules still name the agent user, the tool path and the alias, and
 * replaces all three. Install tags the alias with the process id and a counter, stages the text
 * under a dotted name, checks it with visudo, moves it into place and checks the whole
 * configuration. path_ records the installed file for the destructor.
 */
#include "support/sudoers_drop_in.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnwick::testing {
namespace {

constexpr const char* kExample = TARNWICK_SOURCE_DIR "/packaging/sudoers.d/tarnwick";
constexpr const char* kAgentUser = "zureva";
constexpr const char* kToolPath = "/opt/azcmagent/bin/azcmagent";
constexpr const char* kAlias = "TARNWICK_AZCMAGENT";
constexpr const char* kTimeoutLine = "#Defaults!TARNWICK_AZCMAGENT command_timeout=";

// Replaces every `from` in `text` by `to`; the number replaced.
int ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  int n = 0;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    ++n;
  }
  return n;
}

// Lines that are neither blank nor comments: what sudo reads.
std::string Rules(const std::string& text) {
  std::istringstream in(text);
  std::string rules;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t");
    // A line whose first non-blank character is '#' is a comment, so the timeout line counts as a
    // rule only once it is put in force.
    if (first != std::string::npos && line[first] != '#') rules += line + "\n";
  }
  return rules;
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string SudoersDropIn::Text(const Options& options, const std::string& tag, std::string* why) {
  std::string text = ReadFile(kExample);
  if (text.empty()) {
    *why = std::string("cannot read ") + kExample;
    return "";
  }
  if (!options.commandTimeout.empty()) {
    const std::size_t at = text.find(kTimeoutLine);
    if (at == std::string::npos) {
      *why = std::string(kExample) + " has no line starting with " + kTimeoutLine;
      return "";
    }
    const std::size_t end = text.find('\n', at);
    // If the timeout line is the last line and has no newline, end is npos and the replacement
    // runs to the end of the text.
    text.replace(at, end - at,
                 std::string(kTimeoutLine + 1) + options.commandTimeout);  // without the '#'
  }
  // The rules must name all three, or the drop-in would not be the example.
  const std::string rules = Rules(text);
  for (const char* part : {kAgentUser, kToolPath, kAlias}) {
    if (rules.find(part) == std::string::npos) {
      *why = std::string(kExample) + " no longer names " + part + " in its rules";
      return "";
    }
  }
  // The alias is replaced first and gains the tag. User and tool are then replaced on every line,
  // comments included.
  ReplaceAll(text, kAlias, std::string(kAlias) + "_" + tag);
  ReplaceAll(text, kAgentUser, options.user);
  ReplaceAll(text, kToolPath, options.tool);
  return text;
}

std::string SudoersDropIn::Install(const Options& options) {
  // The counter is shared by every object in the process, so two drop-ins of one program get
  // different names and alias tags, and the pid separates programs.
  static std::atomic<int> serial{0};
  const std::string pid = std::to_string(::getpid());
  const std::string n = std::to_string(++serial);
  std::string why;
  const std::string text = Text(options, pid + "_" + n, &why);
  if (text.empty()) return why;

  const std::string name = "tarnwick-test-" + pid + "-" + n;
  // sudo reads no file of /etc/sudoers.d whose name holds a '.'.
  const std::string staged = "/etc/sudoers.d/." + name + ".new";
  const std::string path = "/etc/sudoers.d/" + name;
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return "cannot write " + staged;
  }
  // The mode is set before the file takes its final name, which is the one sudo reads.
  if (::chmod(staged.c_str(), 0440) != 0) {
    std::remove(staged.c_str());
    return "cannot chmod " + staged;
  }
  // -c only checks, -q quiets the output and -f names the file to check. The output goes to stderr
  // so that it appears beside the test's failure.
  if (std::system(("visudo -qcf " + staged + " >&2").c_str()) != 0) {
    std::remove(staged.c_str());
    return "visudo -cf refuses the drop-in made from " + std::string(kExample) + ":\n" + text;
  }
  if (std::rename(staged.c_str(), path.c_str()) != 0) {
    std::remove(staged.c_str());
    return "cannot move " + staged + " to " + path;
  }
  path_ = path;
  // Once the file is in place, the full check catches conflicts with other drop-ins, such as a
  // duplicate alias. On failure the file is removed and path_ cleared, so the destructor has
  // nothing left to remove.
  if (std::system("visudo -qc >&2") != 0) {
    std::remove(path_.c_str());
    path_.clear();
    return "visudo -c refuses the sudoers configuration with " + path;
  }
  return "";
}

SudoersDropIn::~SudoersDropIn() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace tarnwick::testing
