// A fixture for running the real tarnwick-host against the real plugin and
// the simulated connected-machine agent tool, and reading what it printed.
// Each test gets a scratch directory for configuration files, and the host
// runs with TMPDIR pointing into it, so that the private directory it makes
// for the plugin's socket can be checked for removal afterwards.
#ifndef TARNWICK_TESTS_HOST_HOST_FIXTURE_H_
#define TARNWICK_TESTS_HOST_HOST_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

std::string HostBinary();
// The same program linked dynamically, which a preloaded library reaches.
std::string DynamicHostBinary();
std::string PluginBinary();
std::string SimBinary();

// What one run printed and how it ended.
struct HostRun {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// `text` with every UTC time stamp (2026-01-02T03:04:05Z) replaced by
// <time>: the tool reports times relative to now, so two runs agree only
// up to them.
std::string MaskTimes(const std::string& text);

class HostTest : public ::testing::Test {
 protected:
  HostTest();
  ~HostTest() override;
  void TearDown() override;

  // Runs tarnwick-host with `args` (after the program path) and `env` added
  // to the environment, which the plugin passes on to the tool; in `cwd`
  // when given.
  HostRun Run(const std::vector<std::string>& args, const Env& env = {},
              const std::string& cwd = {});

  // Runs it like Run, with its standard error on a terminal (a
  // pseudo-terminal whose output, line ends made CR LF, is `err`).
  HostRun RunWithTerminal(const std::vector<std::string>& args, const Env& env = {});

  // Starts tarnwick-host like Run, without waiting; its outputs go to
  // files in the scratch directory. WaitHost gives its exit status (-1 when
  // it did not exit normally).
  pid_t StartHost(const std::vector<std::string>& args, const Env& env = {});
  int WaitHost(pid_t pid);

  // Writes `text` to `name` below the scratch directory; its full path.
  std::string WriteFile(const std::string& name, const std::string& text);

  // A configuration as an operator writes it: the agent's own System.Path
  // line (never forwarded), then Binary, UseSudo and Timeout on lines 2 to
  // 4, then `extra`.
  std::string WriteConfig(const std::string& name, const std::string& binary = SimBinary(),
                          const std::string& useSudo = "false", const std::string& timeout = "10",
                          const std::string& extra = "");

  // The tool's standard output when run directly with `env`.
  std::string ToolOutput(const std::string& sub, const Env& env = {});

  std::string host_ = HostBinary();  // the program Run and its kin start
  std::string dir_;                  // scratch directory, removed at the end
  std::string tmpDir_;               // TMPDIR of the host
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_HOST_HOST_FIXTURE_H_
