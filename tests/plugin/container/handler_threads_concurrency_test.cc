// The request handler's threads, run in this process against a plugin whose
// exports wait at a gate: reading goes on while exports wait, each export
// runs at once on a thread of its own, requests other than exports are
// answered in order whichever thread reads them, the end of the loop
// reaches Execute's caller while exports still wait, and an export that no
// thread can take is served by the thread that read it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "plugin/base.h"
#include "plugin/container/handler.h"
#include "plugin/registry.h"
#include "support/socket_peer.h"

namespace tarnwick::container {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// "gate.wait" waits until the test opens the gate; "echo" answers at once.
// Both give back their first parameter.
class Gated : public plugin::Base, public plugin::Exporter, public plugin::Configurator {
 public:
  plugin::ExportResult Export(const std::string& key, const std::vector<std::string>& params,
                              plugin::ContextProvider&) override {
    if (key == "gate.wait") {
      std::unique_lock<std::mutex> lock(mu_);
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      --waiting_;
    }
    return {params.empty() ? std::string() : params[0], nullptr};
  }
  void Configure(const plugin::GlobalOptions*, const types::JsonValue&) override {}
  error::Error Validate(const types::JsonValue&) override { return nullptr; }

  // True once `n` exports wait at the gate at the same time.
  bool AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ == n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

json Export(int id, const std::string& key, const std::string& value) {
  return {{"id", id}, {"type", 6}, {"key", key}, {"parameters", {value}}, {"timeout", 3}};
}

class HandlerThreads : public ::testing::Test {
 protected:
  void SetUp() override { StartHandler(TaskGroup::StartThread); }

  // Runs Execute on a thread of its own, its export threads started by
  // `start`, and accepts its connection.
  void StartHandler(TaskGroup::ThreadStarter start) {
    ASSERT_FALSE(agent_.path().empty());
    ASSERT_EQ(registry_.RegisterMetrics(&plugin_, "GATED",
                                        {"gate.wait", "Waits at the gate.", "echo", "Answers."}),
              nullptr);
    const std::string args[] = {"tarnwick", agent_.path()};
    NewHandlerResult made = NewHandler("GATED", args, registry_);
    ASSERT_EQ(made.err, nullptr);
    handler_ = std::move(made.handler);
    handler_->set_thread_starter(std::move(start));
    loop_ = std::thread([this] { executed_.set_value(handler_->Execute()); });
    ASSERT_TRUE(agent_.Accept());
  }

  void TearDown() override {
    plugin_.Open();
    agent_.Close();  // ends the loop if the test has not
    if (loop_.joinable()) loop_.join();
    handler_.reset();  // waits for the exports still running
  }

  void Send(const json& body) { ASSERT_TRUE(agent_.Send(body.dump())); }

  // The next frame that is not a log record; null at the end of the stream.
  json NextResponse() {
    while (std::optional<std::string> body = agent_.Next()) {
      json j = json::parse(*body);
      if (j["type"] != 1) return j;
    }
    return nullptr;
  }

  testing::SocketPeer agent_;
  plugin::Registry registry_;
  Gated plugin_;
  std::unique_ptr<Handler> handler_;
  std::promise<error::Error> executed_;
  std::future<error::Error> result_ = executed_.get_future();
  std::thread loop_;
};

TEST_F(HandlerThreads, ReadingGoesOnWhileExportsWaitAndEveryAnswerArrives) {
  constexpr int kWaiting = 8;
  for (int id = 1; id <= kWaiting; ++id) Send(Export(id, "gate.wait", "v" + std::to_string(id)));
  ASSERT_TRUE(plugin_.AwaitWaiting(kWaiting)) << "exports did not all start at once";

  // The loop still reads and answers while every export waits.
  Send({{"id", 100}, {"type", 9}});
  json validated = NextResponse();
  EXPECT_EQ(validated["type"], 10);
  EXPECT_EQ(validated["id"], 100);

  plugin_.Open();
  std::set<int> answered;
  for (int i = 0; i < kWaiting; ++i) {
    json r = NextResponse();
    ASSERT_EQ(r["type"], 7) << r.dump();
    const int id = r["id"];
    EXPECT_EQ(r["value"], "v" + std::to_string(id));
    EXPECT_TRUE(answered.insert(id).second) << "answered twice: " << id;
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kWaiting));

  // One request at a time, so that reading passes from thread to thread
  // on every export; a Validate Request between them is answered in turn.
  for (int id = 1000; id < 1300; ++id) {
    Send(Export(id, "echo", std::to_string(id)));
    json r = NextResponse();
    ASSERT_EQ(r["id"], id);
    ASSERT_EQ(r["value"], std::to_string(id));
    if (id % 10 == 0) {
      Send({{"id", id + 100000}, {"type", 9}});
      ASSERT_EQ(NextResponse()["id"], id + 100000);
    }
  }

  Send({{"id", 2}, {"type", 5}});
  ASSERT_EQ(result_.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result_.get(), nullptr);
}

// How the loop is ended while exports wait, and what Execute then returns.
struct LoopEnd {
  const char* name;
  bool terminate;     // a Terminate Request; else the agent closes the socket
  const char* error;  // how Execute's error begins; empty for none
};

void PrintTo(const LoopEnd& end, std::ostream* os) { *os << end.name; }

class HandlerThreadsEnd : public HandlerThreads, public ::testing::WithParamInterface<LoopEnd> {};

TEST_P(HandlerThreadsEnd, ReachesTheCallerWhileExportsWait) {
  const LoopEnd& c = GetParam();
  for (int id = 1; id <= 3; ++id) Send(Export(id, "gate.wait", "late"));
  ASSERT_TRUE(plugin_.AwaitWaiting(3));
  if (c.terminate) {
    Send({{"id", 9}, {"type", 5}});
  } else {
    agent_.Close();
  }
  // The gate is still shut: Execute's thread serves none of the exports.
  ASSERT_EQ(result_.wait_for(10s), std::future_status::ready);
  error::Error err = result_.get();
  if (*c.error == '\0') {
    EXPECT_EQ(err, nullptr);
  } else {
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->Error().rfind(c.error, 0), 0u) << err->Error();
  }
  loop_.join();

  if (c.terminate) {
    // The exports finish after the end and are abandoned: nothing answers them.
    plugin_.Open();
    handler_.reset();
    EXPECT_EQ(NextResponse(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HandlerThreadsEnd,
    ::testing::Values(LoopEnd{"TerminateRequest", true, ""},
                      LoopEnd{"AgentGone", false,
                              "Failed to handle request: failed to read request data"}),
    [](const ::testing::TestParamInfo<LoopEnd>& p) { return std::string(p.param.name); });

// How many export threads the system starts before it can start no more,
// and whether the first export holds its thread at the gate meanwhile.
struct Shortage {
  const char* name;
  int threads;
  bool firstWaits;
};

void PrintTo(const Shortage& s, std::ostream* os) { *os << s.name; }

class HandlerWithoutThreads : public HandlerThreads,
                              public ::testing::WithParamInterface<Shortage> {
 protected:
  void SetUp() override {
    startsLeft_ = GetParam().threads;
    StartHandler([this](std::function<void()> body) {
      if (startsLeft_.fetch_sub(1) <= 0) {
        refused_.fetch_add(1);
        return std::thread();
      }
      return TaskGroup::StartThread(std::move(body));
    });
  }

  std::atomic<int> startsLeft_{0};
  std::atomic<int> refused_{0};
};

TEST_P(HandlerWithoutThreads, EveryExportIsStillAnswered) {
  const Shortage& c = GetParam();
  if (c.firstWaits) {
    Send(Export(1, "gate.wait", "first"));
    ASSERT_TRUE(plugin_.AwaitWaiting(1));
  }
  // Each export needs a thread that cannot be had: the thread that read it
  // serves it, and then reads on.
  for (int id = 10; id < 13; ++id) {
    Send(Export(id, "echo", std::to_string(id)));
    json r = NextResponse();
    ASSERT_EQ(r["type"], 7) << r.dump();
    EXPECT_EQ(r["id"], id);
    EXPECT_EQ(r["value"], std::to_string(id));
  }
  Send({{"id", 20}, {"type", 9}});
  json validated = NextResponse();
  EXPECT_EQ(validated["type"], 10);
  EXPECT_EQ(validated["id"], 20);
  EXPECT_GE(refused_.load(), 3);

  if (c.firstWaits) {
    plugin_.Open();
    json r = NextResponse();
    EXPECT_EQ(r["id"], 1);
    EXPECT_EQ(r["value"], "first");
  }
  Send({{"id", 30}, {"type", 5}});
  ASSERT_EQ(result_.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result_.get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Shortages, HandlerWithoutThreads,
                         ::testing::Values(
                             // Execute's own thread reads and serves every export.
                             Shortage{"NoThreadAtAll", 0, false},
                             // The first export gets a thread but none is left to read on:
                             // reading stays with Execute's thread, which then serves the rest.
                             Shortage{"NoThreadToReadOn", 1, true},
                             // An export thread reads, and finds no thread to hand reading on to.
                             Shortage{"NoThreadAfterTheReader", 2, true}),
                         [](const ::testing::TestParamInfo<Shortage>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace tarnwick::container
