#include "plugin/container/handler_run.h"

namespace tarnwick::testing {

HandlerRun::~HandlerRun() {
  if (loop_.joinable()) {
    // A Terminate Request ends a loop still running without a record after
    // it, which would find the agent's end closed and end the process.
    // Only if it does not end is the agent's end closed under it.
    agent_.Send(R"({"id":0,"type":5})");
    if (result_.valid() &&
        result_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      agent_.Close();
    }
    loop_.join();
  }
  handler_.reset();
}

::testing::AssertionResult HandlerRun::Start(const std::string& name) {
  if (agent_.path().empty()) return ::testing::AssertionFailure() << "no agent socket";
  const std::string args[] = {"tarnwick", agent_.path()};
  container::NewHandlerResult made = container::NewHandler(name, args, registry_);
  if (made.err) return ::testing::AssertionFailure() << made.err->Error();
  handler_ = std::move(made.handler);
  std::packaged_task<error::Error()> execute([h = handler_.get()] { return h->Execute(); });
  result_ = execute.get_future();
  loop_ = std::thread(std::move(execute));
  if (!agent_.Accept()) return ::testing::AssertionFailure() << "the handler did not connect";
  return ::testing::AssertionSuccess();
}

nlohmann::json HandlerRun::Next() {
  std::optional<std::string> body = agent_.Next();
  if (!body) return nullptr;
  return nlohmann::json::parse(*body);
}

std::optional<error::Error> HandlerRun::Result(std::chrono::milliseconds timeout) {
  if (result_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return result_.get();
}

}  // namespace tarnwick::testing
