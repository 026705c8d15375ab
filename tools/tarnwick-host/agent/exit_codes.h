// The exit statuses of tarnwick-host, shared by its modes.
//
// Thread-safe: constants.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_EXIT_CODES_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_EXIT_CODES_H_

namespace tarnwick::host {

inline constexpr int kExitOk = 0;      // every item succeeded (every check step ok)
inline constexpr int kExitFailed = 1;  // an item failed, or the configuration was refused
inline constexpr int kExitUsage = 2;   // a usage error, or a plugin that did not start or register

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_EXIT_CODES_H_
