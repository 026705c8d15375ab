/*
 * Derives the command and deadline the plugin uses for an item key.
 */
#include "tool_command.h"

#include <initializer_list>

namespace tarnwick::host {

std::int64_t DeadlineSeconds(std::int64_t requestTimeout, const ToolOptions& tool,
                             std::int64_t globalTimeout) {
  // A value of zero or below counts as unset: (0, 30, 5) gives 30, and three unset values give 10.
  for (std::int64_t s : {requestTimeout, tool.Timeout, globalTimeout}) {
    if (s > 0) return s;
  }
  return 10;
}

ToolCommand CommandFor(const std::string& key, const ToolOptions& tool) {
  std::string sub;
  if (key == "tarnwick.check") {
    sub = "check";
  } else if (key == "tarnwick.show") {
    sub = "show";
  } else {
    return {{}, "the plugin runs no tool for this key"};
  }
  if (tool.Binary.empty()) return {{}, "Plugins.TARNWICK.Binary is not set"};
  ToolCommand c;
  // With -n, sudo fails instead of asking for a password.
  if (tool.UseSudo) c.argv = {"sudo", "-n"};
  c.argv.insert(c.argv.end(), {tool.Binary, sub, "-j"});
  return c;
}

}  // namespace tarnwick::host
