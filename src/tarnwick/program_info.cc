/*
 * Builds the text for --help and --version from the build's version and a fixed usage summary;
 * ProgramInfo decides whether the command line is exactly one of the two words and returns what
 * the caller should print.
 */
#include "tarnwick/program_info.h"

#include <string_view>

namespace tarnwick {

const char* const kVersion = TARNWICK_VERSION;

namespace {

constexpr const char* kUsage =
    "usage: tarnwick SOCKET [REGISTER_START]\n"
    "       tarnwick --help | --version\n"
    "\n"
    "Zureva agent 2 starts tarnwick with the path of its Unix socket and an\n"
    "optional boolean, then registers it, sends it its options and asks it for\n"
    "the items tarnwick.check and tarnwick.show. It is not run by hand: to try\n"
    "it without the agent, use tarnwick-host -c CONFIG tarnwick.show.\n"
    "\n"
    "Options, in the agent's configuration (all three required):\n"
    "  Plugins.TARNWICK.Binary    absolute path of the tool, usually\n"
    "                             /opt/azcmagent/bin/azcmagent\n"
    "  Plugins.TARNWICK.UseSudo   true or false: run it as sudo -n <Binary>\n"
    "  Plugins.TARNWICK.Timeout   seconds for one run, below the agent's Timeout\n"
    "\n"
    "  --help      print this summary and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "See tarnwick(8).\n";

}  // namespace

std::optional<std::string> ProgramInfo(int argc, const char* const* argv) {
  // A null argv[1] is refused before it reaches string_view, which cannot be built from a null
  // pointer.
  if (argc != 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view word = argv[1];
  const std::string version = std::string("tarnwick ") + kVersion + "\n";
  if (word == "--version") return version;
  // The help text repeats the version line, then a blank line, then the usage: "tarnwick
  // <version>\n\nusage: ...".
  if (word == "--help") return version + "\n" + kUsage;
  return std::nullopt;
}

}  // namespace tarnwick
