// Records that pass between the framework and a plugin: per-item state
// (Meta), written results (Result), watched items (Item), the agent's global
// options (GlobalOptions) and registered item keys (Metric).
#ifndef TARNWICK_PLUGIN_RECORDS_H_
#define TARNWICK_PLUGIN_RECORDS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "error/error.h"
#include "types/json_value.h"

namespace tarnwick::plugin {

class Accessor;

// Per-item state a context provider may hand to a plugin. The two numbers
// are atomic; Data belongs to the plugin and is not synchronised.
class Meta {
 public:
  std::uint64_t LastLogsize() const { return lastLogsize_.load(); }
  void SetLastLogsize(std::uint64_t v) { lastLogsize_.store(v); }
  std::int32_t Mtime() const { return mtime_.load(); }
  void SetMtime(std::int32_t v) { mtime_.store(v); }

  types::JsonValue Data;

 private:
  std::atomic<std::uint64_t> lastLogsize_{0};
  std::atomic<std::int32_t> mtime_{0};
};

// One value written to a ResultWriter.
struct Result {
  std::uint64_t Itemid = 0;
  std::optional<std::string> Value;
  std::optional<std::string> EventSource;
  std::optional<std::int64_t> EventID;
  std::optional<std::int64_t> EventTimestamp;
  std::optional<std::int64_t> EventSeverity;
  std::chrono::system_clock::time_point Ts;
  error::Error Error;
  std::optional<std::uint64_t> LastLogsize;
  std::optional<std::int64_t> Mtime;
  bool Persistent = false;
};

// One item handed to a Watcher.
struct Item {
  std::uint64_t Itemid = 0;
  std::string Key;
  std::string Delay;
  std::optional<std::uint64_t> LastLogsize;
  std::optional<std::int64_t> Mtime;
  std::int64_t Timeout = 0;
};

// The agent's global options, forwarded with a Configure Request.
struct GlobalOptions {
  std::int64_t Timeout = 0;  // seconds
  std::string SourceIP;
};

// One registered item key; made and owned by the registry.
struct Metric {
  Accessor* Plugin = nullptr;  // not owned
  std::string Key;
  std::string Description;
  bool UsrPrm = false;
};

}  // namespace tarnwick::plugin

#endif  // TARNWICK_PLUGIN_RECORDS_H_
