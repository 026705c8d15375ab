// The set-up check's step "plugin", as the user the check runs as: the
// agent's Plugins.TARNWICK.System.Path, the program the agent starts as the
// plugin, is set, is an absolute path, runs for this user, and is the
// build of this check. It is asked "--version", which the plugin answers
// before it starts anything (no start marker, no connection), and must
// answer as this build's plugin does.
//
// Thread-safe: runs the program as a child of the calling thread.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_PLUGIN_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_PLUGIN_H_

#include <optional>
#include <string>

#include "setup/setup_report.h"

namespace tarnwick::host {

// `systemPath`: the configuration's System.Path; nullopt when not set.
StepResult CheckPlugin(const std::optional<std::string>& systemPath, const std::string& user);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_PLUGIN_H_
