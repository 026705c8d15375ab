// Garbage, truncated and oversized frames from the agent: the plugin ends
// with status 2 and the failing step on standard error, without waiting for
// bytes it has no use for and without committing memory for bytes that
// never come.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "support/plugin_session.h"
#include "support/proc.h"

namespace tarnwick::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kReadFailed =
    "panic: Failed to execute plugin handler: failed to handle request: failed to read request "
    "data: ";

std::string Header(std::uint32_t dataType, std::uint32_t length) {
  std::string h(8, '\0');
  for (int i = 0; i < 4; ++i) {
    h[static_cast<std::size_t>(i)] = static_cast<char>(dataType >> (8 * i));
    h[static_cast<std::size_t>(4 + i)] = static_cast<char>(length >> (8 * i));
  }
  return h;
}

std::string Frame(const std::string& body) {
  return Header(1, static_cast<std::uint32_t>(body.size())) + body;
}

TEST(BadFrames, EndThePluginWithTheFailingStep) {
  struct Case {
    const char* name;
    std::string bytes;
    bool hangUp;        // the agent closes after the bytes; else it stays
    std::string line;   // the whole standard-error line, or its start
    bool whole = true;  // `line` is the whole line
  };
  const Case cases[] = {
      // Length and body of a frame with another data type stay unread.
      {"data type 2", Header(2, 5) + "{...}", false,
       std::string(kReadFailed) + "only json data type (1) is supported."},
      {"data type 0xFFFFFFFF", Header(0xFFFFFFFF, 0), false,
       std::string(kReadFailed) + "only json data type (1) is supported."},
      {"agent hangs up", "", true, std::string(kReadFailed) + "failed to read type header: EOF."},
      {"type header cut short", std::string("\x01\x00", 2), true,
       std::string(kReadFailed) + "failed to read type header: EOF."},
      {"length header cut short", Header(1, 16).substr(0, 6), true,
       std::string(kReadFailed) + "failed to read data header: EOF."},
      {"body cut short", Header(1, 16) + "{\"id\"", true,
       std::string(kReadFailed) + "failed to read data body: EOF."},
      // A length with the top bit set is refused at once: nothing to wait
      // for, nothing to allocate.
      {"length 0x80000000", Header(1, 0x80000000), false,
       std::string(kReadFailed) + "failed to read data body: ", false},
      {"length 0xFFFFFFFF", Header(1, 0xFFFFFFFF), false,
       std::string(kReadFailed) + "failed to read data body: ", false},
      {"empty body", Frame(""), false,
       std::string(kReadFailed) + "failed to unmarshal data body: ", false},
      {"invalid JSON", Frame("{\"id\":1,\"type\":"), false,
       std::string(kReadFailed) + "failed to unmarshal data body: ", false},
      {"JSON after the object", Frame("{\"id\":1,\"type\":2} {}"), false,
       std::string(kReadFailed) + "failed to unmarshal data body: ", false},
      {"array body", Frame("[1,2]"), false,
       std::string(kReadFailed) + "failed to unmarshal data body: ", false},
      {"negative id", Frame("{\"id\":-1,\"type\":2}"), false,
       std::string(kReadFailed) + "failed to unmarshal data body: ", false},
      {"binary garbage", Frame(std::string("\xff\xfe\x00\x01\x80{", 6)), false,
       std::string(kReadFailed) + "failed to unmarshal data body: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginSession s;
    ASSERT_NO_FATAL_FAILURE(s.StartPlugin());
    s.agent.SendRaw(c.bytes);
    if (c.hangUp) s.agent.CloseConnection();
    const Ending end = s.WaitEnding(10s);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 2);
    if (c.whole) {
      EXPECT_EQ(end.line, c.line);
    } else {
      EXPECT_EQ(end.line.rfind(c.line, 0), 0u) << end.line;
      EXPECT_EQ(end.line.back(), '.') << end.line;
    }
  }
}

// The reader allocates a body once, at its announced length. A length near
// 2 GiB that is never sent must not cost 2 GiB of resident memory while the
// plugin waits for it (the kernel overcommits: untouched pages cost
// nothing), and the end of the stream then ends the wait.
TEST(BadFrames, AnnouncedTwoGibibytesNeverSentStayVirtual) {
  PluginSession s;
  ASSERT_NO_FATAL_FAILURE(s.StartPlugin());
  const std::optional<ProcStatus> before = ReadStatus(s.agent.pid());
  ASSERT_TRUE(before.has_value());
  s.agent.SendRaw(Header(1, 0x7FFFFFF0));

  // The allocation shows in the address space; the plugin then waits.
  bool allocated = false;
  for (int i = 0; i < 500 && !allocated; ++i) {
    const std::optional<ProcStatus> now = ReadStatus(s.agent.pid());
    ASSERT_TRUE(now.has_value()) << s.agent.Stderr();
    allocated = now->sizeKb - before->sizeKb > 2'000'000;
    if (!allocated) std::this_thread::sleep_for(10ms);
  }
  if (!allocated) {
    // A kernel that does not overcommit refuses the allocation instead.
    const Ending end = s.WaitEnding(10s);
    EXPECT_EQ(end.line.rfind(std::string(kReadFailed) + "failed to read data body: ", 0), 0u)
        << end.line;
    GTEST_SKIP() << "the allocation was refused: " << end.line;
  }
  long peakKb = 0;
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(25ms);
    const std::optional<ProcStatus> now = ReadStatus(s.agent.pid());
    ASSERT_TRUE(now.has_value());
    peakKb = std::max(peakKb, now->rssKb);
  }
  // Sanitizer runtimes commit shadow memory for a block this size (an eighth
  // of it for AddressSanitizer), so the bound holds only for plain builds.
  if (!BuiltWith("address") && !BuiltWith("thread") && !BuiltWith("memory")) {
    EXPECT_LT(peakKb - before->rssKb, 64 * 1024)
        << "resident memory grew by " << peakKb - before->rssKb
        << " KiB for a body that never came";
  }

  s.agent.CloseConnection();
  const Ending end = s.WaitEnding(30s);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 2);
  EXPECT_EQ(end.line, std::string(kReadFailed) + "failed to read data body: EOF.");
}

// A large frame that is well formed is served like any other: an Export
// Request carrying 32 MiB of parameters (which the plugin ignores).
TEST(BadFrames, LargeWellFormedRequestIsServed) {
  PluginSession s;
  ASSERT_NO_FATAL_FAILURE(s.StartPlugin());
  ASSERT_NO_FATAL_FAILURE(s.Configure(s.Script("tool", "echo ok\n")));
  json params = json::array();
  for (int i = 0; i < 32; ++i)
    params.push_back(std::string(1 << 20, static_cast<char>('a' + i % 26)));
  s.agent.Send(json{
      {"id", 5}, {"type", 6}, {"key", "tarnwick.check"}, {"parameters", params}, {"timeout", 0}});
  const auto got = s.Responses(1, 30s);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at(5), (json{{"id", 5}, {"type", 7}, {"value", "ok\n"}}));
  s.Terminate();
}

}  // namespace
}  // namespace tarnwick::testing
