// Options: the plugin's private options, as the agent forwards them from
// its configuration file (Plugins.TARNWICK.*).
//
// A plain value; the plugin object shares one immutable copy among its
// exports (see tarnwick.h). Configuration fills it through its description
// below: each option is looked up by the field's own name, exactly, and
// each is mandatory, with no default and no bounds.
#ifndef TARNWICK_TARNWICK_OPTIONS_H_
#define TARNWICK_TARNWICK_OPTIONS_H_

#include <cstdint>
#include <string>

#include "conf/describe.h"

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

// Fields in the order they are filled: a missing or bad option stops the
// filling there, and the fields after it keep their zero values.
inline const conf::Record<Options>& Describe(const Options*) {
  static const conf::Record<Options> r{
      {"Binary", &Options::Binary},
      {"UseSudo", &Options::UseSudo},
      {"Timeout", &Options::Timeout},
  };
  return r;
}

}  // namespace tarnwick

#endif  // TARNWICK_TARNWICK_OPTIONS_H_
