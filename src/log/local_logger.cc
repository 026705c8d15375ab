/*
 * One function-local static sink holds the level and the output under its mutex. ConfigureSink
 * replaces both, and Logf filters and writes under the same lock, so calls to the output never
 * overlap and each sees a consistent configuration.
 */
#include "log/local_logger.h"

#include "fmt/format.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"

namespace tarnwick::log {
namespace {

struct Sink {
  sync::Mutex mu;
  int level GUARDED_BY(mu) = 0;
  SinkOutput output GUARDED_BY(mu);
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

}  // namespace

void ConfigureSink(int level, SinkOutput output) {
  Sink& s = TheSink();
  sync::MutexLock lock(&s.mu);
  s.level = level;
  s.output = std::move(output);
}

void loggerImpl::Logf(Level level, std::string_view format, std::span<const fmt::Arg> args) {
  Sink& s = TheSink();
  sync::MutexLock lock(&s.mu);
  if (static_cast<int>(level) > s.level || !s.output) return;
  // The prefix is part of the format, as the sink receives it.
  std::string joined = prefix_;
  joined += format;
  s.output(level, fmt::Format(joined, args));
}

}  // namespace tarnwick::log
