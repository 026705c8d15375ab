// Log records from many threads at once through the request handler, over a
// real Unix socket: every record reaches the agent as one whole frame, none
// cut into or mixed with another, however large.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "plugin/base.h"
#include "plugin/container/handler.h"
#include "plugin/registry.h"
#include "support/socket_peer.h"

namespace tarnwick::container {
namespace {

using nlohmann::json;

// A plugin that tells the test when the request loop serves it.
class Starter : public plugin::Base, public plugin::Runner {
 public:
  void Start() override { started.set_value(); }
  void Stop() override {}
  std::promise<void> started;
};

// Record `i` of thread `t`: its message names both and carries a run of one
// letter whose length cycles from nothing to well past a socket buffer.
std::string Message(int t, int i) {
  static constexpr std::size_t kSizes[] = {0, 1, 100, 4096, 70'000, 300'000};
  return "t=" + std::to_string(t) + " i=" + std::to_string(i) + " " +
         std::string(kSizes[static_cast<std::size_t>(i) % std::size(kSizes)],
                     static_cast<char>('a' + t % 26));
}

TEST(HandlerLogging, ThreadsLoggingAtOnceKeepEveryFrameWhole) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 60;

  testing::SocketPeer agent;
  ASSERT_FALSE(agent.path().empty());

  plugin::Registry registry;
  Starter plugin;
  ASSERT_EQ(registry.RegisterMetrics(&plugin, "LOGGER", {"logger.key", "Logs only."}), nullptr);
  const std::string args[] = {"tarnwick", agent.path()};
  NewHandlerResult made = NewHandler("LOGGER", args, registry);
  ASSERT_EQ(made.err, nullptr);
  Handler& handler = *made.handler;

  error::Error executed;
  std::thread loop([&] { executed = handler.Execute(); });
  ASSERT_TRUE(agent.Accept());

  // The reader collects every frame until the handler closes the socket.
  std::vector<std::string> bodies;
  std::thread reader([&] {
    while (std::optional<std::string> body = agent.Next(std::chrono::milliseconds(0))) {
      bodies.push_back(std::move(*body));
    }
  });

  // A Start Request: once the plugin's Start runs, the loop is serving and
  // the handler may log from anywhere.
  ASSERT_TRUE(agent.Send(R"({"id":1,"type":4})"));
  plugin.started.get_future().wait();

  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&handler, t] {
      for (int i = 0; i < kRecords; ++i) {
        // Every severity, each through its own operation.
        const std::string m = Message(t, i);
        switch (i % 6) {
          case 0: handler.Infof("%s", m); break;
          case 1: handler.Critf("%s", m); break;
          case 2: handler.Errf("%s", m); break;
          case 3: handler.Warningf("%s", m); break;
          case 4: handler.Debugf("%s", m); break;
          default: handler.Tracef("%s", m); break;
        }
      }
    });
  }
  for (std::thread& l : loggers) l.join();

  ASSERT_TRUE(agent.Send(R"({"id":2,"type":5})"));
  loop.join();
  EXPECT_EQ(executed, nullptr);
  made.handler.reset();  // closes the plugin's end: the reader sees the end
  reader.join();

  static constexpr std::uint32_t kSeverity[] = {0, 1, 2, 3, 4, 5};
  std::set<std::pair<int, int>> seen;
  for (const std::string& body : bodies) {
    const json j = json::parse(body, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(j.is_discarded()) << "not one whole JSON body: " << body.substr(0, 80);
    ASSERT_EQ(j["type"], 1);
    const std::string m = j["message"];
    if (m.rfind("plugin LOGGER", 0) == 0) continue;  // the loop's own trace records
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(m.c_str(), "t=%d i=%d", &t, &i), 2) << m.substr(0, 80);
    EXPECT_EQ(m, Message(t, i)) << "record mangled: " << m.substr(0, 80);
    EXPECT_EQ(j["severity"], kSeverity[i % 6]);
    EXPECT_EQ(j["id"], 0);
    EXPECT_TRUE(seen.emplace(t, i).second) << "record sent twice: " << t << " " << i;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
}

}  // namespace
}  // namespace tarnwick::container
