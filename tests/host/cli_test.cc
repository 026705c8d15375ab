// tarnwick-host's command line, read in-process: the modes, values joined
// to their option or given apart, long options abbreviated, the order of
// options and keys, and every mistake with the message it is reported by.
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::host {
namespace {

// Indexes the names by the enum's integer value, so this relies on Rank running from critical at 0
// to trace at 5 in this order.
const char* rankName(Rank r) {
  constexpr const char* kNames[] = {"critical", "error", "warning", "info", "debug", "trace"};
  return kNames[static_cast<int>(r)];
}

// The parsed arguments in one line, every field that differs from its
// default named.
std::string describe(const HostArgs& a) {
  std::string d;
  // Parts are joined by single spaces, with none before the first.
  auto add = [&d](const std::string& part) { d += (d.empty() ? "" : " ") + part; };
  if (a.help) add("help");
  if (a.version) add("version");
  if (a.checkSetup) add("check-setup");
  if (a.config) add("config=" + *a.config);
  for (const Override& o : a.overrides) add("o:" + o.name + "=" + o.value);
  // Warning is the default least rank and is left out, as are zero timeout, repeat and concurrency
  // and unset optionals.
  if (a.least != Rank::kWarning) add(std::string("least=") + rankName(a.least));
  if (a.timeout != 0) add("timeout=" + std::to_string(a.timeout));
  // globalTimeout is optional, so an explicit 0 still shows as global=0, unlike timeout.
  if (a.globalTimeout) add("global=" + std::to_string(*a.globalTimeout));
  if (a.repeat != 0) add("repeat=" + std::to_string(a.repeat));
  if (a.concurrency != 0) add("concurrency=" + std::to_string(a.concurrency));
  if (a.plugin) add("plugin=" + *a.plugin);
  if (a.user) add("user=" + *a.user);
  if (a.json) add("json");
  if (a.marker) add("marker=" + *a.marker);
  if (a.sudoers) add("sudoers=" + *a.sudoers);
  for (const ItemKey& k : a.keys) {
    std::string key = "key:" + k.key;
    // Parameters follow the key after '|': tarnwick.show[a,b] gives key:tarnwick.show|a|b.
    for (const std::string& p : k.params) key += "|" + p;
    add(key);
  }
  return d;
}

TEST(CliTest, CommandLinesThatRead) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string parsed;  // describe() of the result
  };
  // Overrides and keys keep their command-line order, and a later -c replaces an earlier one. Only
  // the first '=' of -o splits name from value. Options may follow keys, and after '--' every
  // argument is a key even when it starts with '-'. A unique prefix of a long option is accepted.
  // --help or --version leaves nothing else in the result, even when a bad value follows.
  const Case cases[] = {
      {"keys",
       {"tarnwick.check", "tarnwick.show[a,b]"},
       "key:tarnwick.check key:tarnwick.show|a|b"},
      {"every option of the ask mode, values apart",
       {"-c", "a.conf", "-o", "Binary=/x", "-o", "UseSudo=true", "-v", "debug", "--timeout", "5",
        "--global-timeout", "7", "--plugin", "/p", "k"},
       "config=a.conf o:Binary=/x o:UseSudo=true least=debug timeout=5 global=7 plugin=/p key:k"},
      {"values joined",
       {"-ca.conf", "-oTimeout=3", "-vtrace", "--timeout=5", "--global-timeout=0", "--plugin=/p",
        "k"},
       "config=a.conf o:Timeout=3 least=trace timeout=5 global=0 plugin=/p key:k"},
      {"an option's value may hold '='", {"-o", "Binary=/a=b", "k"}, "o:Binary=/a=b key:k"},
      {"an empty value", {"-o", "Binary=", "k"}, "o:Binary= key:k"},
      {"the last -c wins", {"-c", "a", "-c", "b", "k"}, "config=b key:k"},
      {"load mode",
       {"--repeat", "10", "--concurrency", "256", "k"},
       "repeat=10 concurrency=256 key:k"},
      {"load mode with its report as JSON",
       {"--repeat", "2", "--concurrency", "1", "--json", "k"},
       "repeat=2 concurrency=1 json key:k"},
      {"abbreviated long options",
       {"--glob=4", "--time", "2", "--rep", "3", "--conc=1", "--plug", "/p", "k"},
       "timeout=2 global=4 repeat=3 concurrency=1 plugin=/p key:k"},
      {"options after keys",
       {"k1", "-c", "a", "k2", "--timeout", "1"},
       "config=a timeout=1 key:k1 key:k2"},
      {"-- ends the options",
       {"-c", "a", "--", "--timeout", "-v"},
       "config=a key:--timeout key:-v"},
      {"set-up check",
       {"--check-setup", "-c", "a.conf", "--user", "agent", "--json", "-o", "Timeout=1"},
       "check-setup config=a.conf o:Timeout=1 user=agent json"},
      {"set-up check's own paths",
       {"--check-setup", "-c", "a", "--marker", "/run/m", "--sudoers=/s"},
       "check-setup config=a marker=/run/m sudoers=/s"},
      {"set-up check abbreviated",
       {"--check", "-ca", "--us=agent"},
       "check-setup config=a user=agent"},
      {"help", {"--help"}, "help"},
      {"-h among keys", {"k", "-h"}, "help"},
      {"help answers before a later mistake", {"--help", "-v", "loud"}, "help"},
      {"version, abbreviated", {"--vers", "k"}, "version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ParseArgs takes the arguments without the program name.
    const ParsedArgs r = ParseArgs(c.args);
    // The error text is printed only when the check fails, to show why the line was rejected.
    EXPECT_FALSE(r.usageError) << r.error;
    EXPECT_EQ(describe(r.args), c.parsed);
  }
}

TEST(CliTest, MistakesAreReportedByTheirMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // ParseArgs' message
  };
  const std::string levels = "-v wants critical, error, warning, info, debug or trace, got ";
  // Of several mistakes the first in argument order is reported: a bad -v before --help wins over
  // help, and of two bad keys the first is named. Range errors name the option and quote the raw
  // text, including an empty value and 9223372036854775808, one past INT64_MAX. The level is
  // case-sensitive. When --json comes with --concurrency alone, the pairing rule is reported
  // rather than the --json rule. Positions in -o names count from 1, so '-' in Bi-nary is at 3.
  const Case cases[] = {
      {"no key", {}, "no item key given"},
      {"no key after options", {"-c", "a"}, "no item key given"},
      {"bad level", {"-v", "loud", "k"}, levels + "\"loud\""},
      {"level in capitals", {"-vDEBUG", "k"}, levels + "\"DEBUG\""},
      {"a mistake before --help wins", {"-v", "loud", "--help"}, levels + "\"loud\""},
      {"timeout not a number",
       {"--timeout", "5s", "k"},
       "--timeout wants a whole number of at least 0, got \"5s\""},
      {"negative timeout",
       {"--timeout=-1", "k"},
       "--timeout wants a whole number of at least 0, got \"-1\""},
      {"timeout beyond 64 bits",
       {"--timeout", "9223372036854775808", "k"},
       "--timeout wants a whole number of at least 0, got \"9223372036854775808\""},
      {"empty global timeout",
       {"--global-timeout=", "k"},
       "--global-timeout wants a whole number of at least 0, got \"\""},
      {"zero repeat",
       {"--repeat", "0", "--concurrency", "1", "k"},
       "--repeat wants a whole number of at least 1, got \"0\""},
      {"zero concurrency",
       {"--repeat", "5", "--concurrency", "0", "k"},
       "--concurrency wants a whole number from 1 to 256, got \"0\""},
      {"concurrency above the most",
       {"--repeat", "5", "--concurrency", "257", "k"},
       "--concurrency wants a whole number from 1 to 256, got \"257\""},
      {"repeat alone", {"--repeat", "5", "k"}, "--repeat and --concurrency go together"},
      {"concurrency alone", {"--concurrency", "5", "k"}, "--repeat and --concurrency go together"},
      {"-o without =", {"-o", "Binary", "k"}, "-o wants Name=Value, got \"Binary\""},
      {"-o without a name", {"-o", "=x", "k"}, "-o wants Name=Value, the name is empty"},
      {"-o with a bad name",
       {"-o", "Bi-nary=x", "k"},
       "-o Bi-nary: invalid character '-' at position 3"},
      {"--user without --check-setup", {"--user", "agent", "k"}, "--user goes with --check-setup"},
      {"--json without --check-setup or --repeat",
       {"--json", "k"},
       "--json goes with --check-setup or --repeat"},
      {"--json with --concurrency alone",
       {"--json", "--concurrency", "2", "k"},
       "--repeat and --concurrency go together"},
      {"--marker without --check-setup",
       {"--marker", "/m", "k"},
       "--marker goes with --check-setup"},
      {"--sudoers without --check-setup",
       {"--sudoers=/s", "k"},
       "--sudoers goes with --check-setup"},
      {"empty --marker", {"--check-setup", "-c", "a", "--marker="}, "--marker wants a path"},
      {"empty --user", {"--check-setup", "-c", "a", "--user="}, "--user wants a user name"},
      {"set-up check without -c",
       {"--check-setup"},
       "--check-setup wants the agent's configuration: -c CONFIG"},
      {"set-up check with a key",
       {"--check-setup", "-c", "a", "k"},
       "--check-setup takes no item key: it asks for both"},
      {"set-up check with --repeat",
       {"--check-setup", "-c", "a", "--repeat", "2"},
       "--check-setup does not go with --repeat or --concurrency"},
      {"set-up check with --concurrency",
       {"--check-setup", "-c", "a", "--concurrency=2"},
       "--check-setup does not go with --repeat or --concurrency"},
      {"bad key", {"-c", "a", "k[x"}, "invalid item key \"k[x\": the closing bracket is missing"},
      {"the first bad key is named",
       {"k]", "j["},
       "invalid item key \"k]\": the key holds a character other than letters, digits, '.', '_' "
       "and '-'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedArgs r = ParseArgs(c.args);
    // On failure the partial parse is printed to show what had been read.
    EXPECT_TRUE(r.usageError) << describe(r.args);
    EXPECT_EQ(r.error, c.error);
    // A usage error never leaves help or version set, so a caller cannot answer help after a
    // mistake.
    EXPECT_FALSE(r.args.help || r.args.version);
  }
}

// getopt_long reports what it finds wrong itself, on standard error, and
// ParseArgs then adds no message of its own.
TEST(CliTest, MistakesGetoptReportsItself) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string diagnostic;  // the line getopt_long prints
  };
  // The prefix is tarnwick-host, not the test binary's name, and the ambiguous case is compared
  // only up to the list of candidates that follows.
  const Case cases[] = {
      {"unknown option", {"--bogus", "k"}, "tarnwick-host: unrecognized option '--bogus'\n"},
      {"unknown short option", {"-x", "k"}, "tarnwick-host: invalid option -- 'x'\n"},
      {"missing value", {"k", "-c"}, "tarnwick-host: option requires an argument -- 'c'\n"},
      {"missing long value",
       {"k", "--timeout"},
       "tarnwick-host: option '--timeout' requires an argument\n"},
      {"value given to --help",
       {"--help=x"},
       "tarnwick-host: option '--help' doesn't allow an argument\n"},
      {"ambiguous abbreviation", {"--c", "k"}, "tarnwick-host: option '--c' is ambiguous; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // ParseArgs runs in this process, so getopt_long's diagnostic lands on the captured standard
    // error.
    const ParsedArgs r = ParseArgs(c.args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.usageError);
    // Since getopt_long has already spoken, error stays empty and no second message is given.
    EXPECT_EQ(r.error, "");
    // Only the expected start is compared, so the rest of the ambiguous line may vary.
    EXPECT_EQ(err.substr(0, c.diagnostic.size()), c.diagnostic) << err;
  }
}

}  // namespace
}  // namespace tarnwick::host
