// The set-up check's step "deadline": whether the plugin's deadline for one
// run (tarnwick::DeadlineSeconds, for a request without a timeout of its
// own) ends early enough for the agent to get the answer. The agent waits
// at most its Timeout, and a run stopped at its deadline still has to end
// and answer: with UseSudo, sudo gets tarnwick::kSudoTermGrace to stop the
// tool before it is killed. So the deadline must end at least that grace
// before the agent's Timeout, with sudo or without.
//
// Without the agent's Timeout (the plugin's own file was given, not the
// agent's main configuration) the step is skipped and says what to give:
// the agent's default Timeout is not assumed.
//
// Thread-safe: a pure function.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_DEADLINE_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_DEADLINE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "setup/setup_report.h"
#include "tarnwick/options.h"

namespace tarnwick::host {

// `agentTimeout`: the agent's Timeout in seconds, nullopt (or 0) when not
// known; `config`: the configuration file read, named when it lacks it.
StepResult CheckDeadline(const tarnwick::Options& tool, std::optional<std::int64_t> agentTimeout,
                         const std::string& config);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_DEADLINE_H_
