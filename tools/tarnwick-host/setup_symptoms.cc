/*
 * Spells out the error texts an item or the agent would show for each set-up problem, so that
 * FixFor can match them against README.md's row patterns.
 */
#include "setup_symptoms.h"

#include "error/os_error.h"

namespace tarnwick::host {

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
  return "TARNWICK command failed: fork/exec " + binary + ": permission denied (stderr: )";
}

std::string SudoNotFoundText() {
  return "TARNWICK command failed: exec: \"sudo\": executable file not found in $PATH (stderr: )";
}

std::string SudoRefusedText() {
  // The line feed belongs to the text; it matches both the exit status 1 row and the exit status
  // <N> row, and the one with more fixed text wins.
  return "TARNWICK command failed: exit status 1 (stderr: sudo: a password is required\n)";
}

std::string TimedOutText(std::int64_t seconds) {
  // The seconds print with an s suffix: 25 gives "after 25s".
  return "TARNWICK command timed out after " + std::to_string(seconds) + "s";
}

std::string PluginNotRunText(const std::string& user, const std::string& why) {
  return "the plugin could not be run as " + user + ": " + why;
}

}  // namespace tarnwick::host
