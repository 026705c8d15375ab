// The error texts the set-up check's problems lead to, one function a kind
// of problem: the text an item or the agent would show, by which the fix is
// found in README.md's troubleshooting tables (troubleshooting.h). Every
// problem the check reports names one of these, or the plugin's own text.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SYMPTOMS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SYMPTOMS_H_

#include <cstdint>
#include <string>

namespace tarnwick::host {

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

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_SYMPTOMS_H_
