// tarnwick: the plugin process. The agent starts it with the path of its
// Unix socket (and optionally a register-start flag); the process writes
// its start marker, registers the plugin object with its two item keys,
// hands control to the request handler until the agent's Terminate Request,
// and exits 0. Any failure on the way ends it with "panic: " and the error's
// text on standard error and exit status 2. Run by hand as "tarnwick --help"
// or "tarnwick --version", it prints the answer and exits 0 before any of
// that (see tarnwick/program_info.h).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "errs/errors.h"
#include "plugin/container/fatal.h"
#include "plugin/container/handler.h"
#include "plugin/registry.h"
#include "process/standard_fds.h"
#include "tarnwick/program_info.h"
#include "tarnwick/start_marker.h"
#include "tarnwick/tarnwick.h"
#include "types/rfc3339.h"

namespace tarnwick {
namespace {

constexpr const char* kPluginName = "TARNWICK";

// Many exports in flight each hold two pipes; let them use every
// descriptor the hard limit allows.
void RaiseOpenFileLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
}

error::Error run(const std::vector<std::string>& args) {
  WriteStartMarker(kStartMarkerPath, types::LocalNowRFC3339Nano());  // failures ignored

  // One plugin object for the life of the process.
  static TARNWICK* impl = new TARNWICK();
  if (error::Error err = plugin::RegisterMetrics(
          impl, kPluginName,
          {"tarnwick.check", "Return Azure Arc connectivity status as JSON.", "tarnwick.show",
           "Return Azure Arc agent status/config as JSON."})) {
    return errs::Wrap(err, "failed to register metrics");
  }

  container::NewHandlerResult h = container::NewHandler(kPluginName, args);
  if (h.err) return errs::Wrap(h.err, "failed to create handler");
  // The handler lives until the process ends: export tasks still running
  // when the loop ends are abandoned, not waited for.
  static std::shared_ptr<container::Handler>* handler =
      new std::shared_ptr<container::Handler>(std::move(h.handler));

  impl->Logger = *handler;
  impl->SetHandleTimeout(true);

  error::Error err = (*handler)->Execute();
  // Children of exports still running are not left behind: they are
  // stopped as at their deadlines, and what they leave out of reach is
  // named, to the agent while it listens, else on standard error.
  std::vector<std::string> unsent = (*handler)->EndRuns();
  if (err) {
    container::Fatal(errs::Wrap(err, "failed to execute plugin handler")->Error(), unsent);
  }
  for (const std::string& text : unsent) {
    const std::string line = "warning: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
  return nullptr;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor must not be
  // taken by the socket, or the panic line would land in the agent's stream.
  tarnwick::process::OpenClosedStandardFds();
  // An operator's question is answered before the start touches anything:
  // no marker, no connection attempt.
  if (std::optional<std::string> info = tarnwick::ProgramInfo(argc, argv)) {
    std::fputs(info->c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  tarnwick::RaiseOpenFileLimit();
  std::vector<std::string> args(argv, argv + argc);
  if (tarnwick::error::Error err = tarnwick::run(args)) {
    tarnwick::container::Fatal(err->Error());
  }
  // Export tasks still running were abandoned; exit without waiting for them.
  std::fflush(stdout);
  ::_exit(0);
}
