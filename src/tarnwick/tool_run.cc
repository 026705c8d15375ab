/*
 * Pure helpers that turn an item key and the options into the tool's command line and the deadline
 * of one run.
 */
#include "tarnwick/tool_run.h"

#include <initializer_list>

namespace tarnwick {

std::int64_t DeadlineSeconds(std::int64_t requestTimeout, const Options& opts,
                             std::int64_t globalTimeout) {
  // The first positive value wins: request 0, Timeout 30, global 3 gives 30; zero and negative
  // values count as unset.
  for (std::int64_t seconds : {requestTimeout, opts.Timeout, globalTimeout}) {
    if (seconds > 0) return seconds;
  }
  return kDefaultTimeoutSeconds;
}

const std::vector<std::string>* ToolArgs(std::string_view key) {
  // Built once on first call and never freed, so the returned pointers stay valid.
  static const std::vector<std::string> check{"check", "-j"};
  static const std::vector<std::string> show{"show", "-j"};
  if (key == "tarnwick.check") return &check;
  if (key == "tarnwick.show") return &show;
  return nullptr;
}

std::vector<std::string> ToolCommandLine(const Options& opts,
                                         const std::vector<std::string>& toolArgs) {
  std::vector<std::string> argv;
  // Room for "sudo", "-n" and Binary besides the tool's arguments.
  argv.reserve(toolArgs.size() + 3);
  // -n: fail at once instead of asking for a password nobody can type.
  if (opts.UseSudo) argv = {"sudo", "-n"};
  // Binary goes in as it is, even when empty.
  argv.push_back(opts.Binary);
  argv.insert(argv.end(), toolArgs.begin(), toolArgs.end());
  return argv;
}

}  // namespace tarnwick
