// The command line of tarnwick-host:
//
//   tarnwick-host [-c CONFIG] [-o Name=Value]... [-v LEVEL] [--timeout N]
//                 [--global-timeout N] [--repeat N --concurrency C]
//                 [--plugin PATH] KEY[params]...
//   tarnwick-host --help
//
// Options take their value as the next argument or after "=" (--timeout=5;
// short options also joined, -cFILE). "--" ends the options.
//
// Thread-safe: pure functions.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_CLI_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_CLI_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "item_key.h"
#include "log_sink.h"

namespace tarnwick::host {

// Exit statuses.
inline constexpr int kExitOk = 0;      // every item succeeded
inline constexpr int kExitFailed = 1;  // an item failed, or the configuration was refused
inline constexpr int kExitUsage = 2;   // a usage error, or a plugin that did not start or register

struct Override {
  std::string name;  // dotted, without the Plugins.TARNWICK. prefix
  std::string value;
};

struct HostArgs {
  bool help = false;
  std::optional<std::string> config;  // -c
  std::vector<Override> overrides;    // -o, in order
  Rank least = Rank::kWarning;        // -v
  std::int64_t timeout = 0;           // --timeout, seconds, sent with each export
  std::int64_t globalTimeout = 0;     // --global-timeout, seconds
  std::int64_t repeat = 0;            // --repeat; 0: not the load mode
  std::int64_t concurrency = 0;       // --concurrency
  std::optional<std::string> plugin;  // --plugin
  std::vector<ItemKey> keys;
};

struct ParsedArgs {
  HostArgs args;
  std::string error;  // empty on success; else a one-line usage error
};

// `argv` without the program path.
ParsedArgs ParseArgs(std::span<const std::string> argv);

// The usage summary printed by --help.
extern const char* const kUsage;

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_CLI_H_
