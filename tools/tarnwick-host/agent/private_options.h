// The plugin's private options as the agent forwards them: the entries of
// its configuration below Plugins.TARNWICK (the agent's own
// Plugins.TARNWICK.System.* excepted), as the configuration tree whose root
// is the TARNWICK node, each value with the line it was written on.
// Options given on the command line replace the file's values of the same
// name and carry line 0. The same file may hold the agent's own global
// Timeout, which the agent sends beside the private options, and the
// agent's own Plugins.TARNWICK.System.Path, the plugin program it starts;
// both are read too.
//
// Not thread-safe: reading a file sets the configuration unit's
// process-wide configuration path (relative includes resolve against its
// directory).
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_PRIVATE_OPTIONS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_PRIVATE_OPTIONS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "conf/node.h"
#include "tarnwick/options.h"
#include "types/json_value.h"

namespace tarnwick::host {

// The name the plugin registers under, and its section of the agent's
// configuration.
inline constexpr const char* kPluginName = "TARNWICK";

// An option given on the command line (-o Name=Value).
struct Override {
  std::string name;  // dotted, without the Plugins.TARNWICK. prefix
  std::string value;
};

struct PrivateOptions {
  // The TARNWICK node, or null when neither the file nor the command line
  // names an option of the plugin: the agent then sends none.
  std::shared_ptr<conf::Node> root;
  // The file's top-level Timeout (seconds, the last one written), when it
  // has one.
  std::optional<std::int64_t> agentTimeout;
  // Plugins.TARNWICK.System.Path (the last value written, or -o
  // System.Path=...), when it is set and not empty: the program the agent
  // starts as the plugin. Not forwarded.
  std::optional<std::string> systemPath;
  std::string error;  // empty on success

  // The JSON form sent in Validate and Configure Requests; null without
  // options.
  types::JsonValue JSON() const;
};

// Reads `configPath` (when given) and applies `overrides`.
PrivateOptions LoadPrivateOptions(const std::optional<std::string>& configPath,
                                  std::span<const Override> overrides);

// What the plugin makes of the options, read with the plugin's own record:
// the values last written, filled in the plugin's order; from the first
// one that does not read on, the fields stay zero, as in the plugin.
tarnwick::Options ReadPluginOptions(const PrivateOptions& options);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_PRIVATE_OPTIONS_H_
