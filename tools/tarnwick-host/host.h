// RunHost: one run of tarnwick-host, playing the agent's side of the
// conversation with the plugin from start to end:
//
//   start the plugin, wait for its connection        (else status 2)
//   Register Request, version "6.4.0"               (refused: status 2)
//   Validate Request with the private options       (refused: status 1)
//   Configure Request with them and the global options
//   one Export Request per key, all at once; or the load mode
//   Terminate Request, and the plugin's exit
//
// Validate and Configure are sent only to a plugin that registers as a
// Configurator. The answers go to standard output (item_output.h, or the
// load mode's report, load.h); the host's own messages, the plugin's log
// records and, when it ends badly or writes anything, the plugin's own
// standard error go to standard error.
//
// Not thread-safe: one run per process.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_

#include <string>

#include "cli.h"

namespace tarnwick::host {

// The exit status of the run (kExitOk, kExitFailed or kExitUsage).
int RunHost(const HostArgs& args);

// The plugin started without --plugin: the tarnwick of the build tree when
// this program runs from it, else the installed one.
std::string DefaultPluginPath();

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_HOST_H_
