// The local logger: what a plugin logs through before start-up points it at
// the request handler. Each record is handed, with its prefix joined in front
// of the format, to one process-wide sink that drops records whose level
// code is above the configured level. By default the level is 0 (only Infof
// passes) and there is no output, so nothing is written anywhere.
//
// Thread-safe: the sink is guarded by a mutex.
#ifndef TARNWICK_LOG_LOCAL_LOGGER_H_
#define TARNWICK_LOG_LOCAL_LOGGER_H_

#include <functional>
#include <string>

#include "log/logger.h"

namespace tarnwick::log {

class loggerImpl final : public Logger {  // NOLINT(readability-identifier-naming)
 public:
  explicit loggerImpl(std::string prefix) : prefix_(std::move(prefix)) {}

  void Logf(Level level, std::string_view format, std::span<const fmt::Arg> args) override;

  const std::string& prefix() const { return prefix_; }

 private:
  const std::string prefix_;
};

// The process-wide sink. An output receives the level and the formatted
// text of each record that passes the filter.
using SinkOutput = std::function<void(Level, const std::string&)>;

// Sets the sink's level (records with a greater code are dropped) and its
// output (none drops everything). Used by tests and tools; the plugin itself
// never configures the sink.
void ConfigureSink(int level, SinkOutput output);

}  // namespace tarnwick::log

#endif  // TARNWICK_LOG_LOCAL_LOGGER_H_
