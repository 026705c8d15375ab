// What the plugin runs for an item key, and under which deadline, so that
// the load mode can run the same thing without the plugin.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_TOOL_COMMAND_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_TOOL_COMMAND_H_

#include <cstdint>
#include <string>
#include <vector>

#include "private_options.h"

namespace tarnwick::host {

// The plugin's deadline in seconds: the first of the request's timeout, the
// option Timeout and the agent's global timeout that is above 0, else 10.
std::int64_t DeadlineSeconds(std::int64_t requestTimeout, const ToolOptions& tool,
                             std::int64_t globalTimeout);

struct ToolCommand {
  std::vector<std::string> argv;  // argv[0] is searched in PATH when it has no slash
  std::string skipped;            // when argv is empty: why the plugin runs nothing
};

// "<Binary> check -j" or "<Binary> show -j", behind "sudo -n" with UseSudo.
ToolCommand CommandFor(const std::string& key, const ToolOptions& tool);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_TOOL_COMMAND_H_
