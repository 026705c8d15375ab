// The set-up check's steps about the configuration:
//
//   configuration           -c CONFIG and -o read as tarnwick-host reads
//                           them (private_options.h) and validated by the
//                           plugin's own Validate, so a refusal reads as the
//                           agent shows it, line number included
//   configuration-readable  the same reading again as the user the check
//                           runs as, who must read the file and its Includes
//
// Thread-safe: no shared state beyond the configuration reader's.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_CHECK_OPTIONS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_CHECK_OPTIONS_H_

#include <string>

#include "cli.h"
#include "private_options.h"
#include "setup_step.h"

namespace tarnwick::host {

struct CheckedOptions {
  PrivateOptions options;
  ToolOptions tool;     // what the plugin makes of them
  StepResult result;    // the step "configuration"
  bool usable = false;  // read and accepted: the later steps can use them
};

CheckedOptions CheckConfiguration(const HostArgs& args);

// REQUIRES: `args.config` is set.
StepResult CheckConfigurationReadable(const HostArgs& args, const std::string& user);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_CHECK_OPTIONS_H_
