/*
 * Turns each plugin log record into one "[severity] message" line, looking its wire code up in a
 * table ordered by code, dropping records less severe than the chosen rank and writing the rest
 * under the mutex.
 */
#include "agent/log_sink.h"

#include <string>

namespace tarnwick::host {
namespace {

struct Severity {
  std::string_view name;
  Rank rank;
};

// Indexed by the wire's severity code.
constexpr Severity kByCode[] = {
    {"info", Rank::kInfo},       {"critical", Rank::kCritical}, {"error", Rank::kError},
    {"warning", Rank::kWarning}, {"debug", Rank::kDebug},       {"trace", Rank::kTrace},
};

}  // namespace

std::optional<Rank> RankNamed(std::string_view name) {
  for (const Severity& s : kByCode) {
    if (s.name == name) return s.rank;
  }
  return std::nullopt;
}

void LogSink::Print(std::uint32_t code, std::string_view message) {
  std::string line = "[";
  if (code < std::size(kByCode)) {
    // Rank lists most severe first, so a larger rank is less severe: with least kWarning, code 0
    // (info, kInfo) is dropped.
    if (kByCode[code].rank > least_) return;
    line += kByCode[code].name;
  } else {
    line += "severity " + std::to_string(code);
  }
  line += "] ";
  line += message;
  // Each record ends in exactly one newline.
  if (line.back() != '\n') line += '\n';
  sync::MutexLock lock(&mu_);
  write(line);
}

void LogSink::write(std::string_view record) {
  std::fwrite(record.data(), 1, record.size(), out_);
  std::fflush(out_);
}

}  // namespace tarnwick::host
