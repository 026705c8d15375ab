// How the plugin runs the tool for an item key: the key's arguments, the
// command line with or without sudo, the deadline of one run and the grace
// that sudo gets at it. Written once here, for the plugin object and for
// every program that runs or checks the same thing without the plugin.
//
// Thread-safe: constants and pure functions.
#ifndef TARNWICK_TARNWICK_TOOL_RUN_H_
#define TARNWICK_TARNWICK_TOOL_RUN_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/options.h"

namespace tarnwick {

// The deadline of a run when neither the request, nor the options, nor the
// agent sets one.
inline constexpr std::int64_t kDefaultTimeoutSeconds = 10;

// How long sudo gets, after the SIGTERM at the deadline, to end the tool
// it runs before it is killed. The plugin cannot signal a tool that sudo
// runs as root; killed at once, sudo would leave it running.
inline constexpr std::chrono::milliseconds kSudoTermGrace{1000};

// The deadline of one run in seconds: the first of the request's timeout,
// the option Timeout and the agent's global timeout that is set (> 0),
// else kDefaultTimeoutSeconds.
std::int64_t DeadlineSeconds(std::int64_t requestTimeout, const Options& opts,
                             std::int64_t globalTimeout);

// The tool's arguments for an item key: {"check", "-j"} for
// "tarnwick.check", {"show", "-j"} for "tarnwick.show" (exact, case
// sensitive); null for any other key, for which nothing runs. The vectors
// live as long as the process.
const std::vector<std::string>* ToolArgs(std::string_view key);

// The command line of one run: {"sudo", "-n", Binary, toolArgs...} with
// UseSudo, else {Binary, toolArgs...}. argv[0] is the program run, searched
// in PATH when it has no slash.
std::vector<std::string> ToolCommandLine(const Options& opts,
                                         const std::vector<std::string>& toolArgs);

}  // namespace tarnwick

#endif  // TARNWICK_TARNWICK_TOOL_RUN_H_
