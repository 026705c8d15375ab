// The command line of tarnwick-host:
//
//   tarnwick-host [-c CONFIG] [-o Name=Value]... [-v LEVEL] [--timeout N]
//                 [--global-timeout N] [--repeat N --concurrency C [--json]]
//                 [--plugin PATH] KEY[params]...
//   tarnwick-host --check-setup -c CONFIG [-o Name=Value]... [--user NAME]
//                 [--json] [--timeout N] [--global-timeout N] [--plugin PATH]
//                 [--marker PATH] [--sudoers PATH]
//   tarnwick-host --help | --version
//
// Parsed by the C library's getopt_long, so it reads as every other tool's:
// options and keys in any order, a value as the next argument or joined
// (-cFILE, --timeout=5), long options abbreviated to any unambiguous
// prefix (--glob=5), "--" ending the options. The options are read in
// order and the first problem ends the reading: --help or --version
// answers at once, and a mistake before it is reported instead.
//
// Not thread-safe: getopt_long keeps its state in globals.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_CLI_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_CLI_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agent/log_sink.h"
#include "agent/private_options.h"
#include "items/item_key.h"

namespace tarnwick::host {

struct HostArgs {
  bool help = false;                  // --help, -h
  bool version = false;               // --version
  std::optional<std::string> config;  // -c
  std::vector<Override> overrides;    // -o, in order
  Rank least = Rank::kWarning;        // -v
  std::int64_t timeout = 0;           // --timeout, seconds, sent with each export
  // --global-timeout, seconds; when not given, the configuration file's
  // Timeout line, else 0.
  std::optional<std::int64_t> globalTimeout;
  std::int64_t repeat = 0;            // --repeat; 0: not the load mode
  std::int64_t concurrency = 0;       // --concurrency
  std::optional<std::string> plugin;  // --plugin (else System.Path)
  std::vector<ItemKey> keys;
  bool checkSetup = false;          // --check-setup: the set-up check, no keys
  std::optional<std::string> user;  // --user, with --check-setup
  bool json = false;                // --json, with --check-setup or --repeat
  // --marker, with --check-setup: the start marker to look at
  std::optional<std::string> marker;
  // --sudoers, with --check-setup: the sudoers file visudo checks
  std::optional<std::string> sudoers;
};

struct ParsedArgs {
  HostArgs args;
  bool usageError = false;
  // With usageError: the one-line message to print, or empty when
  // getopt_long has printed its own diagnostic already.
  std::string error;
};

// `argv` without the program path. Diagnostics of getopt_long go to
// standard error, prefixed "tarnwick-host: ".
ParsedArgs ParseArgs(std::span<const std::string> argv);

// The usage summary printed by --help.
extern const char* const kUsage;

// The line printed by --version.
std::string VersionLine();

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_CLI_H_
