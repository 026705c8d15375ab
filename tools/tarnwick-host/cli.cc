/*
 * Turns the command line into HostArgs with getopt_long. ParseArgs copies the arguments behind a
 * fixed program name into writable strings, and readOptions hands each option to apply, which
 * parses and stores its value. The arguments getopt_long leaves after the options are parsed as
 * item keys. combinationError then rejects options that need --check-setup or --repeat, or that
 * exclude each other. Every failure ends in ParsedArgs with usageError set and, unless getopt_long
 * has printed its own diagnostic, a one-line message.
 */
#include "cli.h"

#include <getopt.h>

#include <charconv>
#include <cstdint>
#include <string_view>

#include "conf/parser.h"
#include "load/load.h"
#include "setup/check_marker.h"

namespace tarnwick::host {

// The configuration path, agent user and start marker are macros joined into this literal by
// adjacent string concatenation.
const char* const kUsage =
    "usage: tarnwick-host [options] KEY[params]...\n"
    "       tarnwick-host --repeat N --concurrency C [--json] [options] KEY[params]...\n"
    "       tarnwick-host --check-setup -c CONFIG [--user NAME] [--json] [options]\n"
    "       tarnwick-host --help | --version\n"
    "\n"
    "Starts the tarnwick plugin as Zureva agent 2 does, sends it its options,\n"
    "asks for each KEY and prints \"KEY: value\" or \"KEY: error: text\".\n"
    "\n"
    "  -c CONFIG             read the Plugins.TARNWICK.* options, the plugin\n"
    "                        program (System.Path) and the agent's Timeout from\n"
    "                        this agent-style configuration file (Include\n"
    "                        followed): the agent's main configuration, or the\n"
    "                        plugin's own such as\n"
    "                        " TARNWICK_HOST_INSTALLED_CONFIG
    "\n"
    "  -o Name=Value         set the option Plugins.TARNWICK.Name, replacing the\n"
    "                        file's values (may be repeated)\n"
    "  -v LEVEL              show the plugin's log records of LEVEL and above:\n"
    "                        critical, error, warning (default), info, debug, trace\n"
    "  --timeout N           timeout in seconds sent with each item request\n"
    "                        (default 0: the plugin chooses)\n"
    "  --global-timeout N    the agent's global Timeout in seconds (default: the\n"
    "                        Timeout line of CONFIG, else 0)\n"
    "  --repeat N --concurrency C\n"
    "                        load mode: N requests per KEY, C in flight (at most\n"
    "                        256); prints latency percentiles and throughput,\n"
    "                        through the plugin and by running the tool directly\n"
    "  --plugin PATH         the plugin program to start (default: System.Path of\n"
    "                        CONFIG, as the agent; else the installed one)\n"
    "  --check-setup         check this host's set-up instead of asking for keys:\n"
    "                        the configuration, the plugin program and its\n"
    "                        version, the deadline against the agent's Timeout,\n"
    "                        Binary and the directories above it, sudo, the\n"
    "                        sudoers files and the rules with UseSudo, the start\n"
    "                        marker, then both items through the plugin; each\n"
    "                        step ok, problem or skipped, with the fix for each\n"
    "                        problem\n"
    "  --user NAME           with --check-setup: the agent's user, whom the checks\n"
    "                        run as when started by root (default " TARNWICK_HOST_AGENT_USER
    ",\n"
    "                        the user of the sudoers example; give the User= of\n"
    "                        the agent's service when it differs)\n"
    "  --json                with --check-setup: print the steps as JSON; with\n"
    "                        --repeat: print the figures as JSON\n"
    "  --marker PATH         with --check-setup: the start marker to look at\n"
    "                        (default " TARNWICK_HOST_START_MARKER
    "; under an agent\n"
    "                        service with PrivateTmp=yes, the one in its /tmp)\n"
    "  --sudoers PATH        with --check-setup: the sudoers file visudo -c checks,\n"
    "                        with the files it includes (default: sudo's own)\n"
    "  --help                print this summary\n"
    "  --version             print the version\n"
    "\n"
    "Exit status: 0 every item succeeded, 1 an item failed or the configuration\n"
    "was refused, 2 usage error or a plugin that did not start or register.\n"
    "With --check-setup: 0 no problem found, 1 a problem found, 2 usage error.\n";

std::string VersionLine() { return std::string("tarnwick-host (tarnwick) ") + TARNWICK_VERSION; }

namespace {

// Values getopt_long returns for the options without a short form.
enum LongOnly : int {
  // Starts at 256, above any character value a short option returns, so long-only codes never
  // collide with 'c', 'o', 'v' or 'h'; the rest follow in order.
  kVersion = 256,
  kTimeout,
  kGlobalTimeout,
  kRepeat,
  kConcurrency,
  kPlugin,
  kCheckSetup,
  kUser,
  kJson,
  kMarker,
  kSudoers,
};

// Each long option returns its enumerator from getopt_long because the flag pointer is null; the
// all-null entry ends the table.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"timeout", required_argument, nullptr, kTimeout},
    {"global-timeout", required_argument, nullptr, kGlobalTimeout},
    {"repeat", required_argument, nullptr, kRepeat},
    {"concurrency", required_argument, nullptr, kConcurrency},
    {"plugin", required_argument, nullptr, kPlugin},
    {"check-setup", no_argument, nullptr, kCheckSetup},
    {"user", required_argument, nullptr, kUser},
    {"json", no_argument, nullptr, kJson},
    {"marker", required_argument, nullptr, kMarker},
    {"sudoers", required_argument, nullptr, kSudoers},
    {nullptr, 0, nullptr, 0},
};

// Reads a whole decimal number from `min` to `max`.
bool parseNumber(std::string_view text, std::int64_t min, std::int64_t& out,
                 std::int64_t max = INT64_MAX) {
  // from_chars takes an optional leading minus but no plus sign or spaces, and ptr must reach the
  // end, so "5s" or "" fail; a value beyond int64 fails with result_out_of_range, and out is
  // written only on success.
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || v < min || v > max) return false;
  out = v;
  return true;
}

// Used for numbers with only a lower bound; --concurrency builds its own message naming the upper
// bound.
std::string numberError(std::string_view name, std::int64_t min, std::string_view value) {
  return std::string(name) + " wants a whole number of at least " + std::to_string(min) +
         ", got \"" + std::string(value) + "\"";
}

// Splits at the first '=', so "A=b=c" gives name A and value "b=c", and "A=" gives an empty value;
// returns the message, or empty on success.
std::string parseOverride(std::string_view text, Override& out) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return "-o wants Name=Value, got \"" + std::string(text) + "\"";
  out.name.assign(text.substr(0, eq));
  out.value.assign(text.substr(eq + 1));
  if (out.name.empty()) return "-o wants Name=Value, the name is empty";
  if (error::Error err = conf::validateParameterName(out.name)) {
    return "-o " + out.name + ": " + err->Error();
  }
  return {};
}

// Which options were given that the combinations depend on.
struct Given {
  bool repeat = false;
  bool concurrency = false;
};

// Applies one option; the usage error, or empty.
std::string apply(int opt, std::string_view value, HostArgs& a, Given& given) {
  switch (opt) {
    // A repeated -c, --plugin, --user, --marker or --sudoers keeps the last value, since emplace
    // replaces the earlier one.
    case 'c': a.config.emplace(value); return {};
    case 'o': {
      Override o;
      if (std::string error = parseOverride(value, o); !error.empty()) return error;
      a.overrides.push_back(std::move(o));
      return {};
    }
    case 'v': {
      std::optional<Rank> rank = RankNamed(value);
      if (!rank) {
        return "-v wants critical, error, warning, info, debug or trace, got \"" +
               std::string(value) + "\"";
      }
      a.least = *rank;
      return {};
    }
    case kPlugin: a.plugin.emplace(value); return {};
    case kCheckSetup: a.checkSetup = true; return {};
    case kJson: a.json = true; return {};
    case kUser:
      if (value.empty()) return "--user wants a user name";
      a.user.emplace(value);
      return {};
    case kMarker:
      if (value.empty()) return "--marker wants a path";
      a.marker.emplace(value);
      return {};
    case kSudoers:
      if (value.empty()) return "--sudoers wants a path";
      a.sudoers.emplace(value);
      return {};
    case kTimeout:
      // A failed parse leaves a.timeout as it was, since parseNumber writes only on success; the
      // empty string means success.
      return parseNumber(value, 0, a.timeout) ? "" : numberError("--timeout", 0, value);
    case kGlobalTimeout: {
      std::int64_t seconds = 0;
      if (!parseNumber(value, 0, seconds)) return numberError("--global-timeout", 0, value);
      // A local is needed because parseNumber writes a plain int64 and globalTimeout is optional;
      // engaging it marks the option as given.
      a.globalTimeout = seconds;
      return {};
    }
    case kRepeat:
      // Marked as given before parsing; with a bad value the reading ends here anyway.
      given.repeat = true;
      return parseNumber(value, 1, a.repeat) ? "" : numberError("--repeat", 1, value);
    case kConcurrency:
      given.concurrency = true;
      // The upper bound is kMaxConcurrency, so a value above it is refused with a message naming
      // the whole range.
      if (parseNumber(value, 1, a.concurrency, kMaxConcurrency)) return {};
      return "--concurrency wants a whole number from 1 to " + std::to_string(kMaxConcurrency) +
             ", got \"" + std::string(value) + "\"";
    default: return "unexpected option";
  }
}

// Reads the options of `args` (a vector for getopt_long, ending in null)
// into `r`; false when the reading ends there: at --help or --version, or
// at a usage error.
bool readOptions(std::vector<char*>& args, ParsedArgs& r, Given& given) {
  // argc leaves out the trailing null that the vector carries for getopt_long.
  const int argc = static_cast<int>(args.size()) - 1;
  optind = 0;  // start afresh, whatever an earlier call left
  opterr = 1;  // getopt_long reports unknown options and missing values
  for (;;) {
    // Without a leading '+' in the option string, GNU getopt_long moves non-option arguments to
    // the end, so keys may stand among the options.
    const int opt = ::getopt_long(argc, args.data(), "c:o:v:h", kLongOptions, nullptr);
    if (opt == -1) return true;
    // '?' covers unknown options and missing values; getopt_long has already printed the
    // diagnostic, so error stays empty.
    if (opt == '?') {
      r.usageError = true;
      return false;
    }
    // Only the one met first of help and version is set.
    if (opt == 'h' || opt == kVersion) {
      r.args.help = opt == 'h';
      r.args.version = opt == kVersion;
      return false;
    }
    // optarg is null for options without a value, such as --check-setup and --json; those get an
    // empty view.
    const std::string_view value = optarg != nullptr ? optarg : "";
    if (std::string error = apply(opt, value, r.args, given); !error.empty()) {
      r.usageError = true;
      r.error = std::move(error);
      return false;
    }
  }
}

// The usage error of options and keys that do not go together, or empty.
std::string combinationError(const HostArgs& a, const Given& given) {
  // With --check-setup a configuration is required and keys and load options are refused; --user,
  // --marker and --sudoers are allowed only in this branch.
  if (a.checkSetup) {
    if (!a.config) return "--check-setup wants the agent's configuration: -c CONFIG";
    if (!a.keys.empty()) return "--check-setup takes no item key: it asks for both";
    if (given.repeat || given.concurrency) {
      return "--check-setup does not go with --repeat or --concurrency";
    }
    return {};
  }
  if (a.user) return "--user goes with --check-setup";
  if (a.marker) return "--marker goes with --check-setup";
  if (a.sudoers) return "--sudoers goes with --check-setup";
  // Either both of --repeat and --concurrency or neither.
  if (given.repeat != given.concurrency) return "--repeat and --concurrency go together";
  if (a.json && !given.repeat) return "--json goes with --check-setup or --repeat";
  if (a.keys.empty()) return "no item key given";
  return {};
}

}  // namespace

ParsedArgs ParseArgs(std::span<const std::string> argv) {
  ParsedArgs r;
  // getopt_long permutes its argument vector and names the program in its
  // diagnostics by the vector's first entry.
  std::vector<std::string> text{"tarnwick-host"};
  text.insert(text.end(), argv.begin(), argv.end());
  // text keeps the strings alive and writable while getopt_long works on pointers into them; text
  // is not resized after the pointers are taken.
  std::vector<char*> args;
  for (std::string& t : text) args.push_back(t.data());
  args.push_back(nullptr);

  Given given;
  if (!readOptions(args, r, given)) return r;
  // What getopt_long left after the options: the keys.
  for (std::size_t i = static_cast<std::size_t>(optind); i < text.size(); ++i) {
    // After permutation optind indexes the first key; args[i] is read rather than text[i] because
    // getopt_long reorders the pointers, not the strings.
    ParsedItemKey k = ParseItemKey(args[i]);
    if (!k.error.empty()) {
      r.usageError = true;
      r.error = "invalid item key \"" + k.item.text + "\": " + k.error;
      return r;
    }
    r.args.keys.push_back(std::move(k.item));
  }
  // The combination rules run only once every option and key has parsed; usageError follows
  // whether they found a problem.
  r.error = combinationError(r.args, given);
  r.usageError = !r.error.empty();
  return r;
}

}  // namespace tarnwick::host
