// The fixture of the Export tests: a TARNWICK object run in-process
// against the simulated tool, with a logger that keeps every record, a
// request context, and environment variables set for one test.
#ifndef TARNWICK_TESTS_TARNWICK_EXPORT_FIXTURE_H_
#define TARNWICK_TESTS_TARNWICK_EXPORT_FIXTURE_H_

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "errs/errors.h"
#include "fmt/format.h"
#include "log/logger.h"
#include "support/dirty_inheritance.h"
#include "support/proc.h"
#include "tarnwick/tarnwick.h"
#include "types/unique_fd.h"

#ifndef AZCMAGENT_SIM_PATH
#error "AZCMAGENT_SIM_PATH must name the azcmagent-sim binary"
#endif

namespace tarnwick::export_fixture {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Path of the simulated tool, fixed at build time by AZCMAGENT_SIM_PATH; tests use it as Binary
// and compare it with the argv the tool reports.
inline const std::string kSim = AZCMAGENT_SIM_PATH;

// Keeps every record, formatted, for the test to read.
class CaptureLogger final : public log::Logger {
 public:
  // One logged entry: its level and the text after the format arguments were filled in.
  struct Record {
    log::Level level;
    std::string text;
  };

  // Formats before taking the lock, so the mutex guards only the append; records keep the order in
  // which threads got the lock.
  void Logf(log::Level level, std::string_view format, std::span<const fmt::Arg> args) override {
    std::string text = fmt::Format(format, args);
    std::lock_guard lock(mu_);
    records_.push_back({level, std::move(text)});
  }

  // Returns a copy taken under the lock, so a caller can walk it while other threads go on
  // logging.
  std::vector<Record> records() const {
    std::lock_guard lock(mu_);
    return records_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Record> records_;
};

// Matcher stub for RequestContext: every call returns a default MatchResult.
class NoRegexp final : public plugin::RegexpMatcher {
 public:
  MatchResult Match(const std::string&, const std::string&, int64_t, const std::string*) override {
    return {};
  }
};

// Writer stub that discards every result and reports zero free slots.
class NoOutput final : public plugin::ResultWriter {
 public:
  void Flush() override {}
  std::int64_t PersistSlotsAvailable() override { return 0; }
  std::int64_t SlotsAvailable() override { return 0; }
  void Write(const plugin::Result&) override {}
};

// The context of one Export Request; only its timeout matters.
class RequestContext final : public plugin::ContextProvider {
 public:
  // A zero or negative timeout counts as unset, so the deadline falls through to the option and
  // then the global timeout, as ChoosesTheDeadline shows.
  explicit RequestContext(std::int64_t timeout) : timeout_(timeout) {}
  std::uint64_t ClientID() const override { return 0; }
  std::string Delay() const override { return ""; }
  plugin::RegexpMatcher& GlobalRegexp() override { return regexp_; }
  std::uint64_t ItemID() const override { return 0; }
  plugin::Meta* Meta() override { return nullptr; }
  plugin::ResultWriter& Output() override { return output_; }
  std::int64_t Timeout() const override { return timeout_; }

 private:
  std::int64_t timeout_;
  NoRegexp regexp_;
  NoOutput output_;
};

// Sets (or, with nullopt, removes) an environment variable until the end of
// the scope.
class ScopedEnv {
 public:
  // Remembers the earlier value, if any, before changing it, so the destructor can put it back, or
  // remove the variable when there was none.
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // With the copy deleted no move is declared either, which is why ExportWith holds these through
  // unique_ptr.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Elapsed seconds on the steady clock, which changes to the wall clock do not move.
inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class ExportTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl then names the created directory; the
  // plugin's log records go to logger_, which DebugTexts reads.
  void SetUp() override {
    char tmpl[] = "/tmp/tarnwick-export-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    plugin_.Init("TARNWICK");
    plugin_.Logger = logger_;
  }

  void TearDown() override {
    int status;
    // With WNOHANG, waitpid returns -1 with ECHILD only when this process has no children at all;
    // a running child gives 0 and an unreaped one its pid, so either fails here.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is left";
    EXPECT_EQ(errno, ECHILD);
    fs::remove_all(dir_);
  }

  // Builds a fresh RequestContext for each call; timeout is the request's own, and params are
  // handed on as given.
  plugin::ExportResult Export(const std::string& key, std::int64_t timeout = 30,
                              const std::vector<std::string>& params = {}) {
    RequestContext ctx(timeout);
    return plugin_.Export(key, params, ctx);
  }

  // Export under the environment `env` (AZCMAGENT_SIM_* knobs, PATH).
  plugin::ExportResult ExportWith(const Env& env, const std::string& key,
                                  std::int64_t timeout = 30) {
    // The vector lives until Export returns, so each variable holds for the whole run and is
    // restored when ExportWith returns.
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const auto& [name, value] : env)
      scoped.push_back(std::make_unique<ScopedEnv>(name, value));
    return Export(key, timeout);
  }

  std::string WriteFile(const std::string& name, const std::string& content, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before chmod sets the mode.
    std::ofstream(path) << content;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // A "sudo" that prints its arguments, one per line, in `dir_`.
  void WriteFakeSudo() { WriteFile("sudo", "#!/bin/sh\nprintf '%s\\n' \"$@\"\n", 0755); }

  // Texts of all records so far, each also expected at debug level. Every run logs one "TARNWICK
  // exec:" line, so tests read an empty list as no run started.
  std::vector<std::string> DebugTexts() const {
    std::vector<std::string> out;
    for (const auto& r : logger_->records()) {
      EXPECT_EQ(r.level, log::Level::kDebug) << r.text;
      out.push_back(r.text);
    }
    return out;
  }

  std::string dir_;
  std::shared_ptr<CaptureLogger> logger_ = std::make_shared<CaptureLogger>();
  TARNWICK plugin_;
};

inline std::string ErrText(const plugin::ExportResult& r) { return error::Text(r.err); }

}  // namespace tarnwick::export_fixture

#endif  // TARNWICK_TESTS_TARNWICK_EXPORT_FIXTURE_H_
