// The words for a command that the end of the plugin could not stop: one
// that did not end on SIGTERM and runs on as another user (a tool run as
// root through sudo), out of the plugin's reach. Operators meet them as
// warning records, or on standard error when the agent is gone.
//
// Thread-safe: a plain function.
#ifndef TARNWICK_PLUGIN_CONTAINER_STRANDED_H_
#define TARNWICK_PLUGIN_CONTAINER_STRANDED_H_

#include <string>
#include <string_view>
#include <vector>

#include "process/subprocess.h"

namespace tarnwick::container {

// One text per process left: "<name> command [sudo -n /x check -j] did not
// end on SIGTERM at the plugin's end: process 123 runs on as another user";
// without a name the text starts at "command".
std::vector<std::string> StrandedWarnings(std::string_view name,
                                          const std::vector<process::StrandedRun>& runs);

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_STRANDED_H_
