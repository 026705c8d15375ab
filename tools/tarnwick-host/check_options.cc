/*
 * Loads the configuration with the command line's overrides, has the plugin's Validate check its
 * JSON, and reports the tool options read from it. A separate step loads the file again without
 * overrides to tell whether it reads as the running user.
 */
#include "check_options.h"

#include "tarnwick/tarnwick.h"

namespace tarnwick::host {

CheckedOptions CheckConfiguration(const HostArgs& args) {
  CheckedOptions c;
  c.options = LoadPrivateOptions(args.config, args.overrides);
  if (!c.options.error.empty()) {
    c.result = StepProblem("configuration", c.options.error, c.options.error);
    return c;
  }
  // The plugin's own check, run here on the options as the agent sends them.
  TARNWICK plugin;
  if (error::Error err = plugin.Validate(c.options.JSON())) {
    const std::string text = err->Error();
    c.result = StepProblem("configuration", "the plugin refuses it: " + text, text);
    return c;
  }
  c.tool = ReadToolOptions(c.options);
  std::string detail = "Binary=" + c.tool.Binary +
                       ", UseSudo=" + (c.tool.UseSudo ? "true" : "false") +
                       ", Timeout=" + std::to_string(c.tool.Timeout);
  // The agent's Timeout appears in the detail only when the configuration has one.
  if (c.options.agentTimeout)
    detail += ", the agent's Timeout=" + std::to_string(*c.options.agentTimeout);
  c.result = StepOk("configuration", detail);
  c.usable = true;
  return c;
}

StepResult CheckConfigurationReadable(const HostArgs& args, const std::string& user) {
  // Overrides are left out because only the reading of the file and its Includes is in question
  // here.
  const PrivateOptions again = LoadPrivateOptions(args.config, {});
  if (!again.error.empty()) {
    return StepProblem("configuration-readable", user + " " + again.error, again.error);
  }
  return StepOk("configuration-readable", user + " reads " + *args.config);
}

}  // namespace tarnwick::host
