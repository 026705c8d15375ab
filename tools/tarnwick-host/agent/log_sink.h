// LogSink: shows the plugin's log records on standard error as
// "[severity] message", keeping only those at least as severe as a chosen
// level. The wire's severity codes are not ordered (0 is info, 1 critical),
// so the records are ranked here: critical, error, warning, info, debug,
// trace, most severe first.
//
// Thread-safe: Print may be called from any thread; each record is written
// whole.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_AGENT_LOG_SINK_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_AGENT_LOG_SINK_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "sync/mutex.h"

namespace tarnwick::host {

// Severity ranks, most severe first.
enum class Rank { kCritical, kError, kWarning, kInfo, kDebug, kTrace };

// The rank named `name` ("critical" ... "trace"), or nothing.
std::optional<Rank> RankNamed(std::string_view name);

class LogSink {
 public:
  // Shows records of rank `least` and the more severe ones, on `out`.
  LogSink(Rank least, std::FILE* out) : least_(least), out_(out) {}

  // Shows one record with the wire's severity `code`. A code the protocol
  // does not define is always shown, under its number.
  void Print(std::uint32_t code, std::string_view message) EXCLUDES(mu_);

 private:
  // Writes one whole record: records of two threads never interleave.
  void write(std::string_view record) REQUIRES(mu_);

  const Rank least_;
  std::FILE* const out_;  // written only through write()
  sync::Mutex mu_;
};

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_AGENT_LOG_SINK_H_
