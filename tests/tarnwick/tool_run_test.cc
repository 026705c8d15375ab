// The rules of one run of the tool, as pure values: the deadline chosen,
// the arguments of each key and the command line with and without sudo.
#include "tarnwick/tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Argv = std::vector<std::string>;

// DeadlineSeconds returns the first positive value of request, option and global, else 10; one
// second already counts as set, and only zero or negative values are skipped.
TEST(DeadlineSeconds, FirstSetTimeoutWinsElseTenSeconds) {
  struct Case {
    const char* name;
    std::int64_t request;
    std::int64_t option;
    std::int64_t global;
    std::int64_t want;
  };
  const Case cases[] = {
      {"request before option and global", 3, 5, 7, 3},
      {"option before global", 0, 5, 7, 5},
      {"global alone", 0, 0, 7, 7},
      {"none set", 0, 0, 0, 10},
      {"negative request skipped", -3, 5, 7, 5},
      {"negative option skipped", 0, -5, 7, 7},
      {"all negative", -1, -1, -1, 10},
      {"one second is set", 1, 0, 0, 1},
      {"large values kept", 86400, 0, 0, 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opts;
    opts.Binary = "/opt/tool";
    opts.Timeout = c.option;
    EXPECT_EQ(DeadlineSeconds(c.request, opts, c.global), c.want);
  }
}

// ToolArgs returns a pointer to the argv of a key, or null. Only the exact keys tarnwick.check and
// tarnwick.show match: case, a trailing space or a "[]" suffix make a key run nothing.
TEST(ToolArgs, EachKeyItsSubcommandOthersNone) {
  struct Case {
    const char* key;
    const Argv* want;  // null: the key runs nothing
  };
  const Argv check{"check", "-j"};
  const Argv show{"show", "-j"};
  const Case cases[] = {
      {"tarnwick.check", &check},
      {"tarnwick.show", &show},
      {"tarnwick.Check", nullptr},
      {"tarnwick.check[]", nullptr},
      {"tarnwick.check ", nullptr},
      {"tarnwick", nullptr},
      {"", nullptr},
      {"agent.ping", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Argv* got = ToolArgs(c.key);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, *c.want);
    }
  }
}

// ToolCommandLine puts Binary first, or behind "sudo -n" when UseSudo is set, then the key's
// arguments. Binary stays one element, so a space in it needs no quoting; the timeout does not
// enter the command line.
TEST(ToolCommandLine, BinaryFirstOrBehindSudoNonInteractive) {
  struct Case {
    const char* name;
    std::string key;
    std::string binary;
    bool useSudo;
    Argv want;
  };
  const Case cases[] = {
      {"check", "tarnwick.check", "/opt/az", false, {"/opt/az", "check", "-j"}},
      {"show", "tarnwick.show", "/opt/az", false, {"/opt/az", "show", "-j"}},
      {"check, sudo", "tarnwick.check", "/opt/az", true, {"sudo", "-n", "/opt/az", "check", "-j"}},
      {"show, sudo", "tarnwick.show", "/opt/az", true, {"sudo", "-n", "/opt/az", "show", "-j"}},
      {"bare name left to PATH", "tarnwick.show", "az", false, {"az", "show", "-j"}},
      {"space stays inside", "tarnwick.check", "/a z", true, {"sudo", "-n", "/a z", "check", "-j"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opts;
    opts.Binary = c.binary;
    opts.UseSudo = c.useSudo;
    opts.Timeout = 30;
    const Argv* args = ToolArgs(c.key);
    // Asserted because the pointer is dereferenced on the next line; every key here is a known
    // one.
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(ToolCommandLine(opts, *args), c.want);
  }
}

}  // namespace
}  // namespace tarnwick
