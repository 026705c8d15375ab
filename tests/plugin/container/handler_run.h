// HandlerRun: the request handler of one plugin, run in this process
// against the agent's end of a socket. The test registers its plugin in the
// run's own registry, then Start makes the handler and runs Execute on a
// thread of its own. The destructor ends a loop still running with a
// Terminate Request and waits for Execute.
//
// Thread-safety: a run belongs to one thread.
#ifndef TARNWICK_TESTS_PLUGIN_CONTAINER_HANDLER_RUN_H_
#define TARNWICK_TESTS_PLUGIN_CONTAINER_HANDLER_RUN_H_

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "error/error.h"
#include "plugin/container/handler.h"
#include "plugin/registry.h"
#include "support/socket_peer.h"

namespace tarnwick::testing {

class HandlerRun {
 public:
  HandlerRun() = default;
  ~HandlerRun();
  HandlerRun(const HandlerRun&) = delete;
  HandlerRun& operator=(const HandlerRun&) = delete;

  plugin::Registry& registry() { return registry_; }

  // Makes the handler of the plugin registered as `name`, runs Execute and
  // accepts its connection.
  ::testing::AssertionResult Start(const std::string& name);

  // Sends `body` as one frame.
  bool Send(const nlohmann::json& body) { return agent_.Send(body.dump()); }

  // The next frame's body; null at the end of the stream or after 10 s.
  nlohmann::json Next();

  // What Execute returned; nullopt while it still runs after `timeout`.
  // REQUIRES: Start succeeded; no earlier call returned a value.
  std::optional<error::Error> Result(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  SocketPeer agent_;
  plugin::Registry registry_;
  std::unique_ptr<container::Handler> handler_;
  std::future<error::Error> result_;
  std::thread loop_;
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_PLUGIN_CONTAINER_HANDLER_RUN_H_
