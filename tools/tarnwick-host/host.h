// RunHost: one run of tarnwick-host, playing the agent's side of the
// conversation with the plugin from start to end: start the plugin and
// wait for its connection (else status 2), then the conversation of
// conversation.h with one Export Request per key, all at once, or the load
// mode. The answers go to standard output (item_output.h, or the
// load mode's report, load.h); the host's own messages, the plugin's log
// records and, when it ends badly or writes anything, the plugin's own
// standard error go to standard error.
//
// Not thread-safe: one run per process.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_

#include <memory>
#include <string>

#include "cli.h"
#include "plugin_process.h"
#include "types/unique_fd.h"

namespace tarnwick::host {

// The exit status of the run (kExitOk, kExitFailed or kExitUsage).
int RunHost(const HostArgs& args);

// The plugin started without --plugin: the tarnwick of the build tree when
// this program runs from it, else the installed one.
std::string DefaultPluginPath();

// A plugin started and connected to a fresh socket, or why not.
struct ConnectedPlugin {
  std::unique_ptr<PluginProcess> plugin;  // null on failure
  types::UniqueFd fd;                     // the connection
  std::string error;                      // empty on success
  std::string output;                     // on failure: the plugin's standard error
};

// Starts the plugin program `path` and waits for it to connect; a plugin
// that does not is killed and reaped.
ConnectedPlugin StartPlugin(const std::string& path);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_
