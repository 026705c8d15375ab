// TARNWICK's Configurator operations: the private options checked and
// applied through the configuration unit.
#include "conf/unmarshal.h"
#include "fmt/format.h"
#include "tarnwick/tarnwick.h"

namespace tarnwick {

error::Error TARNWICK::Validate(const types::JsonValue& privateOptions) {
  if (privateOptions.is_null()) return nullptr;
  Options opts;  // checked, then thrown away
  if (error::Error err = conf::Unmarshal(privateOptions, &opts)) {
    return fmt::Errorf("invalid Plugins.%s.* options: %w", "TARNWICK", err);
  }
  return nullptr;
}

void TARNWICK::Configure(const plugin::GlobalOptions* global,
                         const types::JsonValue& privateOptions) {
  const std::int64_t globalTimeout = global != nullptr ? global->Timeout : 0;
  Options opts;
  // A configuration that Validate would refuse is applied as far as the
  // filling got; the agent has no answer channel for Configure.
  (void)conf::Unmarshal(privateOptions, &opts);
  SetSettings(std::move(opts), globalTimeout);
}

}  // namespace tarnwick
