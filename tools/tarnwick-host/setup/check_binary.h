// The set-up check's steps about Plugins.TARNWICK.Binary, as the user the
// check runs as, in this order; after a problem the rest are skipped:
//
//   binary-absolute     set, and an absolute path (the plugin looks for a
//                       relative one in its working directory, the agent's)
//   binary-directories  every directory above it is searchable
//   binary-exists       it exists (the plugin's own stat)
//   binary-executable   a regular file this user may run; with UseSudo, one
//                       root may run (an execute bit set)
//
// Each problem names the item error it leads to, whose fix it carries.
//
// Thread-safe: reads the file system only.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_BINARY_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_BINARY_H_

#include <string>
#include <vector>

#include "setup/setup_report.h"
#include "tarnwick/options.h"

namespace tarnwick::host {

std::vector<StepResult> CheckBinary(const tarnwick::Options& tool, const std::string& user);

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_CHECK_BINARY_H_
