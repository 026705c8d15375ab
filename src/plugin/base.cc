/*
 * Each Init call replaces whatever logger is installed with a new prefixed local logger; Logf just
 * forwards to the current one.
 */
#include "plugin/base.h"

#include "log/local_logger.h"

namespace tarnwick::plugin {

void Base::Init(const std::string& name) {
  std::string prefix;
  if (!name.empty()) prefix = "[" + name + "] ";
  Logger = std::make_shared<log::loggerImpl>(std::move(prefix));
  name_ = name;
  capacity_ = 1000;
}

void Base::Logf(log::Level level, std::string_view format, std::span<const fmt::Arg> args) {
  Logger->Logf(level, format, args);
}

}  // namespace tarnwick::plugin
