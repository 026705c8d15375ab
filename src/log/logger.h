// Logger: where a plugin's log records go. Implementations format the
// message once, in Logf; the six named operations are thin wrappers that
// pick the level.
//
// Level codes are also the severities of Log Requests on the wire; note that
// they are not ordered by severity (information is 0, critical is 1).
//
// Implementations must accept calls from several threads at once.
#ifndef TARNWICK_LOG_LOGGER_H_
#define TARNWICK_LOG_LOGGER_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "fmt/arg.h"

namespace tarnwick::log {

enum class Level : std::uint32_t {
  kInfo = 0,
  kCrit = 1,
  kErr = 2,
  kWarning = 3,
  kDebug = 4,
  kTrace = 5,
};

class Logger {
 public:
  virtual ~Logger() = default;

  // Logs one record at `level`, the message being `format` filled with `args`.
  virtual void Logf(Level level, std::string_view format, std::span<const fmt::Arg> args) = 0;

  template <class... A>
  void Critf(std::string_view format, const A&... args) {
    Emit(Level::kCrit, format, args...);
  }
  template <class... A>
  void Errf(std::string_view format, const A&... args) {
    Emit(Level::kErr, format, args...);
  }
  template <class... A>
  void Warningf(std::string_view format, const A&... args) {
    Emit(Level::kWarning, format, args...);
  }
  template <class... A>
  void Infof(std::string_view format, const A&... args) {
    Emit(Level::kInfo, format, args...);
  }
  template <class... A>
  void Debugf(std::string_view format, const A&... args) {
    Emit(Level::kDebug, format, args...);
  }
  template <class... A>
  void Tracef(std::string_view format, const A&... args) {
    Emit(Level::kTrace, format, args...);
  }

 private:
  template <class... A>
  void Emit(Level level, std::string_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
      Logf(level, format, {});
    } else {
      const fmt::Arg list[] = {fmt::Arg(args)...};
      Logf(level, format, list);
    }
  }
};

}  // namespace tarnwick::log

#endif  // TARNWICK_LOG_LOGGER_H_
