#include "cli.h"

#include <charconv>
#include <string_view>

#include "conf/parser.h"

namespace tarnwick::host {

const char* const kUsage =
    "usage: tarnwick-host [options] KEY[params]...\n"
    "       tarnwick-host --help\n"
    "\n"
    "Starts the tarnwick plugin as Zureva agent 2 does, sends it its options,\n"
    "asks for each KEY and prints \"KEY: value\" or \"KEY: error: text\".\n"
    "\n"
    "  -c CONFIG             read the Plugins.TARNWICK.* options from this\n"
    "                        agent-style configuration file (Include allowed)\n"
    "  -o Name=Value         set the option Plugins.TARNWICK.Name, replacing the\n"
    "                        file's values (may be repeated)\n"
    "  -v LEVEL              show the plugin's log records of LEVEL and above:\n"
    "                        critical, error, warning (default), info, debug, trace\n"
    "  --timeout N           timeout in seconds sent with each item request\n"
    "                        (default 0: the plugin chooses)\n"
    "  --global-timeout N    the agent's global Timeout in seconds (default 0)\n"
    "  --repeat N --concurrency C\n"
    "                        load mode: N requests per KEY, C in flight; prints\n"
    "                        latency percentiles and throughput, through the\n"
    "                        plugin and by running the tool directly\n"
    "  --plugin PATH         the plugin program to start\n"
    "  --help                print this summary\n"
    "\n"
    "Exit status: 0 every item succeeded, 1 an item failed or the configuration\n"
    "was refused, 2 usage error or a plugin that did not start or register.\n";

namespace {

// Reads a whole decimal number of at least `min`.
bool parseNumber(std::string_view text, std::int64_t min, std::int64_t& out) {
  std::int64_t v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || v < min) return false;
  out = v;
  return true;
}

std::string parseOverride(std::string_view text, Override& out) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return "-o wants Name=Value, got \"" + std::string(text) + "\"";
  out.name.assign(text.substr(0, eq));
  out.value.assign(text.substr(eq + 1));
  if (out.name.empty()) return "-o wants Name=Value, the name is empty";
  if (errs::Error err = conf::validateParameterName(out.name)) {
    return "-o " + out.name + ": " + err->Error();
  }
  return {};
}

}  // namespace

ParsedArgs ParseArgs(std::span<const std::string> argv) {
  ParsedArgs r;
  HostArgs& a = r.args;
  bool repeatGiven = false;
  bool concurrencyGiven = false;
  bool optionsEnded = false;

  // Asking for help wins over any mistake on the same line.
  for (const std::string& arg : argv) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      a.help = true;
      return r;
    }
  }

  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      ParsedItemKey k = ParseItemKey(arg);
      if (!k.error.empty()) {
        r.error = "invalid item key \"" + arg + "\": " + k.error;
        return r;
      }
      a.keys.push_back(std::move(k.item));
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The option's name and, when joined to it, its value.
    std::string name;
    std::optional<std::string> value;
    if (arg.starts_with("--")) {
      const std::size_t eq = arg.find('=');
      name = arg.substr(0, eq);
      if (eq != std::string::npos) value = arg.substr(eq + 1);
    } else {
      name = arg.substr(0, 2);
      if (arg.size() > 2) value = arg.substr(2);
    }
    static constexpr std::string_view kWithValue[] = {
        "-c", "-o", "-v", "--timeout", "--global-timeout", "--repeat", "--concurrency", "--plugin"};
    bool known = false;
    for (std::string_view k : kWithValue) known = known || name == k;
    if (!known) {
      r.error = "unknown option " + name;
      return r;
    }
    if (!value) {
      if (i + 1 >= argv.size()) {
        r.error = name + " needs a value";
        return r;
      }
      value = argv[++i];
    }

    if (name == "-c") {
      a.config = *value;
    } else if (name == "-o") {
      Override o;
      if (r.error = parseOverride(*value, o); !r.error.empty()) return r;
      a.overrides.push_back(std::move(o));
    } else if (name == "-v") {
      std::optional<Rank> rank = RankNamed(*value);
      if (!rank) {
        r.error = "-v wants critical, error, warning, info, debug or trace, got \"" + *value + "\"";
        return r;
      }
      a.least = *rank;
    } else if (name == "--plugin") {
      a.plugin = *value;
    } else {
      std::int64_t* target = &a.timeout;
      std::int64_t min = 0;
      if (name == "--global-timeout") {
        target = &a.globalTimeout;
      } else if (name == "--repeat") {
        target = &a.repeat;
        min = 1;
        repeatGiven = true;
      } else if (name == "--concurrency") {
        target = &a.concurrency;
        min = 1;
        concurrencyGiven = true;
      }
      if (!parseNumber(*value, min, *target)) {
        r.error = name + " wants a whole number of at least " + std::to_string(min) + ", got \"" +
                  *value + "\"";
        return r;
      }
    }
  }

  if (repeatGiven != concurrencyGiven) {
    r.error = "--repeat and --concurrency go together";
    return r;
  }
  if (a.keys.empty()) r.error = "no item key given";
  return r;
}

}  // namespace tarnwick::host
