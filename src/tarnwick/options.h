// Options: the plugin's private options, as the agent forwards them from
// its configuration file (Plugins.TARNWICK.*).
//
// A plain value; the plugin object shares one immutable copy among its
// exports (see tarnwick.h).
#ifndef TARNWICK_TARNWICK_OPTIONS_H_
#define TARNWICK_TARNWICK_OPTIONS_H_

#include <cstdint>
#include <string>

namespace tarnwick {

struct Options {
  // Path or bare program name of the connected-machine agent tool; empty
  // when none is configured.
  std::string Binary;
  // Run the tool through "sudo -n" instead of directly.
  bool UseSudo = false;
  // Seconds allowed for one run of the tool; 0 or less: none of its own.
  std::int64_t Timeout = 0;
};

}  // namespace tarnwick

#endif  // TARNWICK_TARNWICK_OPTIONS_H_
