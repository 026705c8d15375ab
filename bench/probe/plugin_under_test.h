// PluginUnderTest: the plugin program started the way Zureva agent 2
// starts it, by tarnwick-host's stand-in agent (agent/plugin_process.h),
// and the agent's end of its socket. The plugin gets the socket's path as
// its only argument, /dev/null on standard input and this process's
// environment, plus any entries the caller adds (the simulated tool reads
// its behaviour from there).
//
// The destructor sends a Terminate Request, waits up to 5 s for the plugin
// to end (then kills it), reaps it and removes its directory.
//
// Thread-safety: one thread reads (NextReply, AwaitExport, Handshake);
// SendExport may be called from another thread at the same time.
#ifndef TARNWICK_BENCH_PROBE_PLUGIN_UNDER_TEST_H_
#define TARNWICK_BENCH_PROBE_PLUGIN_UNDER_TEST_H_

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/plugin_process.h"
#include "error/error.h"
#include "plugin/comms/connection.h"
#include "plugin/comms/frame.h"
#include "probe/figures.h"
#include "types/json_value.h"

namespace tarnwick::probe {

class PluginUnderTest {
 public:
  struct Started {
    std::unique_ptr<PluginUnderTest> plugin;
    std::string error;  // empty on success
  };

  // Starts `plugin` with `env` ("NAME=value" entries) added to the
  // environment.
  static Started Start(const std::string& plugin, const std::vector<std::string>& env);

  // Starts `plugin`, waits for it to connect and registers it, then
  // validates and configures it to run `tool` with a deadline of
  // `timeoutSeconds`.
  static Started StartConfigured(const std::string& plugin, const std::string& tool,
                                 const std::vector<std::string>& env, int timeoutSeconds);

  ~PluginUnderTest();
  PluginUnderTest(const PluginUnderTest&) = delete;
  PluginUnderTest& operator=(const PluginUnderTest&) = delete;

  // Waits up to 10 s for the plugin to connect. Empty on success.
  std::string Accept();

  // Register, then Validate and Configure with `options`. Empty on success.
  std::string Handshake(const types::JsonValue& options);

  // The next frame that is not a Log Request. Log records of severity
  // critical or error are kept, counted by text.
  comms::ReadResult NextReply();

  // Sends one Export Request for `key` with no timeout of its own (the
  // configured one applies).
  [[nodiscard]] error::Error SendExport(const std::string& key = "tarnwick.show");

  // Reads up to the next reply, taken to be an Export Response: empty when
  // it carries a value, else its error text or why there is none.
  std::string AwaitExport();

  pid_t pid() const { return process_->Pid(); }
  Clock::time_point started() const { return process_->SpawnedAt(); }  // just before the spawn
  Clock::time_point registered() const { return registered_; }         // Register Response read
  long long logs() const { return logs_.load(); }
  // The error records seen so far, by text. REQUIRES: the reading thread.
  const std::map<std::string, long long>& errorLogs() const { return errorLogs_; }

 private:
  PluginUnderTest() = default;

  std::unique_ptr<host::PluginProcess> process_;
  std::unique_ptr<comms::SocketConnection> conn_;  // set once the plugin connected
  std::uint32_t lastId_ = 0;                       // reading thread only
  std::atomic<std::uint32_t> nextExportId_{1'000'000};
  std::atomic<long long> logs_{0};
  std::map<std::string, long long> errorLogs_;  // reading thread only
  Clock::time_point registered_;
};

// The JSON form of Plugins.TARNWICK.{Binary,UseSudo,Timeout}, as the agent
// sends private options.
types::JsonValue PluginOptions(const std::string& tool, int timeoutSeconds);

}  // namespace tarnwick::probe

#endif  // TARNWICK_BENCH_PROBE_PLUGIN_UNDER_TEST_H_
