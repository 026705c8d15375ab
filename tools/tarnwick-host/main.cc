// tarnwick-host: tries the tarnwick plugin without Zureva agent 2. It
// starts the plugin as the agent does, sends it the Plugins.TARNWICK.*
// options of an agent-style configuration file, asks for the item keys
// given on the command line and prints each value or error (see host.h for
// the output and cli.h for the command line). Exit status: 0 every item
// succeeded, 1 an item failed or the configuration was refused, 2 a usage
// error or a plugin that did not start or register. With --check-setup it
// checks the host's set-up instead (setup/setup_check.h).
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/exit_codes.h"
#include "agent/signals.h"
#include "cli.h"
#include "host.h"
#include "setup/setup_check.h"

namespace {

using tarnwick::host::HostArgs;
using tarnwick::host::SetupInputs;

// The load mode keeps many requests in flight, each with the plugin's
// pipes or our own; let it use every descriptor the hard limit allows.
void raiseOpenFileLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
}

// The options the set-up check uses.
SetupInputs setupInputs(const HostArgs& a) {
  SetupInputs in;
  in.config = a.config.value_or("");
  in.overrides = a.overrides;
  in.user = a.user;
  in.json = a.json;
  if (a.marker) in.marker = *a.marker;
  in.sudoers = a.sudoers;
  in.items.plugin = a.plugin;
  in.items.least = a.least;
  in.items.requestTimeout = a.timeout;
  in.items.globalTimeout = a.globalTimeout;
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick::host;
  const std::vector<std::string> args(argv + 1, argv + argc);
  ParsedArgs parsed = ParseArgs(args);
  if (parsed.args.help || parsed.args.version) {
    if (parsed.args.help) {
      std::fputs(kUsage, stdout);
    } else {
      std::printf("%s\n", VersionLine().c_str());
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
  }
  if (parsed.usageError) {
    if (!parsed.error.empty()) std::fprintf(stderr, "tarnwick-host: %s\n", parsed.error.c_str());
    std::fputs("Try 'tarnwick-host --help'.\n", stderr);
    return kExitUsage;
  }
  // A reader that stops early (| head) must not kill the run before it
  // has ended the plugin and removed its directory. Children get the
  // default action back.
  std::signal(SIGPIPE, SIG_IGN);
  if (parsed.args.checkSetup) {
    const int status = RunSetupCheck(setupInputs(parsed.args));
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status
                                                            : std::max(status, kExitFailed);
  }
  // Before any other thread exists, so that all of them block the signals.
  SignalGuard signals;
  raiseOpenFileLimit();
  int status = RunHost(parsed.args);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = std::max(status, kExitFailed);
  return status;
}
