/*
 * Builds one warning text for each process that a stranded run left beyond the plugin's reach,
 * naming the run's command and that process.
 */
#include "plugin/container/stranded.h"

#include "fmt/format.h"

namespace tarnwick::container {

std::vector<std::string> StrandedWarnings(std::string_view name,
                                          const std::vector<process::StrandedRun>& runs) {
  // A non-empty name is followed by a space; an empty name leaves the text starting at "command".
  const std::string who = name.empty() ? std::string() : std::string(name) + " ";
  std::vector<std::string> texts;
  for (const process::StrandedRun& run : runs) {
    for (pid_t pid : run.beyondReach) {
      texts.push_back(fmt::Sprintf(
          "%scommand %v did not end on SIGTERM at the plugin's end: process %d runs on as "
          "another user",
          who, run.argv, pid));
    }
  }
  return texts;
}

}  // namespace tarnwick::container
