/*
 * Runs tarnwick-host and the simulated tool as child processes for the host tests. spawn starts a
 * program with standard input on /dev/null, its outputs on given descriptors and extra variables
 * merged into the environment. runProgram wires pipes, or a pseudo-terminal for standard error,
 * collects both outputs under a 60-second deadline and returns them with the exit status. HostTest
 * owns a temporary directory per test, whose tmp subdirectory is TMPDIR for every host run and
 * must be empty at TearDown. Helpers write files and configurations there and name the built
 * binaries.
 */
#include "host/host_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "support/collect_outputs.h"

extern char** environ;

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;

// Starts `argv` with `env` added to this process's environment, its
// standard output and error on `out` and `err`, in `cwd` when given.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, int out, int err,
            const std::string& cwd = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  // posix_spawn_file_actions_addchdir_np is a GNU extension; the child changes directory just
  // before exec.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<std::string> envText;
  // Inherited variables that env also sets are dropped, so each such name appears once, with env's
  // value.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view kv(*e);
    bool replaced = false;
    // The match includes '=', so overriding TMPDIR does not drop a variable named TMPDIRX.
    for (const auto& [k, v] : env) replaced = replaced || kv.starts_with(k + "=");
    if (!replaced) envText.emplace_back(kv);
  }
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp points into envText's strings, which must stay alive until posix_spawn returns.
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  // posix_spawn takes char* const*, hence the const_cast.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // args[0] is used as a path, with no PATH search.
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno; a failure here means no child
  // was started.
  if (rc != 0) throw std::runtime_error("posix_spawn " + argv[0]);
  return pid;
}

int exitStatus(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as -1, which no normal exit produces.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A pseudo-terminal: [0] the side this process reads, [1] the terminal.
void openTerminal(int (&fds)[2]) {
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
  fds[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds[0] < 0 || ::grantpt(fds[0]) != 0 || ::unlockpt(fds[0]) != 0) {
    throw std::runtime_error("posix_openpt");
  }
  fds[1] = ::open(::ptsname(fds[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fds[1] < 0) throw std::runtime_error("open pseudo-terminal");
}

// Runs `argv` with `env` added, collecting both outputs; kills it after a
// minute so that a hung run fails the test instead of the whole suite.
HostRun runProgram(const std::vector<std::string>& argv, const Env& env,
                   const std::string& cwd = {}, bool errOnTerminal = false) {
  int out[2];
  int err[2];
  // O_CLOEXEC keeps these ends out of the child; dup2 in spawn gives the child copies of the write
  // ends without the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  if (errOnTerminal) {
    openTerminal(err);
  } else if (::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2");
  }
  // The parent must close its write ends after spawning, or the read ends would never reach end of
  // file.
  const pid_t pid = spawn(argv, env, out[1], err[1], cwd);
  ::close(out[1]);
  ::close(err[1]);

  HostRun run;
  // EIO on the terminal, once nobody holds it open, ends that output too.
  CollectOutputs(pid, out[0], err[0], std::chrono::steady_clock::now() + std::chrono::seconds(60),
                 &run.out, &run.err);
  run.exitStatus = exitStatus(pid);
  return run;
}

}  // namespace

std::string MaskTimes(const std::string& text) {
  // Replaces UTC timestamps such as YYYY-MM-DDTHH:MM:SSZ with <time> so that outputs can be
  // compared exactly.
  static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  return std::regex_replace(text, stamp, "<time>");
}

std::string HostBinary() {
  return std::string(TARNWICK_BINARY_DIR) + "/tools/tarnwick-host/tarnwick-host";
}
std::string DynamicHostBinary() {
  return std::string(TARNWICK_BINARY_DIR) + "/tools/tarnwick-host/tarnwick-host-dynamic";
}
std::string PluginBinary() { return std::string(TARNWICK_BINARY_DIR) + "/tarnwick"; }
std::string SimBinary() {
  return std::string(TARNWICK_BINARY_DIR) + "/tools/azcmagent-sim/azcmagent-sim";
}

HostTest::HostTest() {
  std::string tmpl = (fs::temp_directory_path() / "tarnwick-host-test-XXXXXX").string();
  // mkdtemp writes the generated name into the string's own buffer.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  tmpDir_ = dir_ + "/tmp";
  fs::create_directory(tmpDir_);
}

HostTest::~HostTest() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing in a destructor.
  fs::remove_all(dir_, ec);
}

// The failure message names the first entry left behind.
void HostTest::TearDown() {
  // Whatever happened, the host leaves no private directory behind.
  EXPECT_TRUE(fs::is_empty(tmpDir_))
      << "left in TMPDIR: " << fs::directory_iterator(tmpDir_)->path();
}

HostRun HostTest::Run(const std::vector<std::string>& args, const Env& env,
                      const std::string& cwd) {
  std::vector<std::string> argv{host_};
  argv.insert(argv.end(), args.begin(), args.end());
  // Every run gets the test's own TMPDIR, where the host makes its private directory.
  Env all{{"TMPDIR", tmpDir_}};
  all.insert(all.end(), env.begin(), env.end());
  return runProgram(argv, all, cwd);
}

HostRun HostTest::RunWithTerminal(const std::vector<std::string>& args, const Env& env) {
  std::vector<std::string> argv{host_};
  argv.insert(argv.end(), args.begin(), args.end());
  Env all{{"TMPDIR", tmpDir_}};
  all.insert(all.end(), env.begin(), env.end());
  // Standard error is a pseudo-terminal here, so the host sees a terminal on it.
  return runProgram(argv, all, {}, true);
}

pid_t HostTest::StartHost(const std::vector<std::string>& args, const Env& env) {
  std::vector<std::string> argv{host_};
  argv.insert(argv.end(), args.begin(), args.end());
  Env all{{"TMPDIR", tmpDir_}};
  all.insert(all.end(), env.begin(), env.end());
  // StartHost does not wait: outputs go to host.out and host.err, truncated at each start, and
  // WaitHost collects the status later.
  const int out =
      ::open((dir_ + "/host.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err =
      ::open((dir_ + "/host.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = spawn(argv, all, out, err);
  ::close(out);
  ::close(err);
  return pid;
}

int HostTest::WaitHost(pid_t pid) { return exitStatus(pid); }

std::string HostTest::WriteFile(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(dir_) / name;
  // Missing parent directories are created, so names may contain subdirectories.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string HostTest::WriteConfig(const std::string& name, const std::string& binary,
                                  const std::string& useSudo, const std::string& timeout,
                                  const std::string& extra) {
  // System.Path always names the built plugin; extra is appended as is and must supply its own
  // newlines.
  return WriteFile(name, "Plugins.TARNWICK.System.Path=" + PluginBinary() +
                             "\n"
                             "Plugins.TARNWICK.Binary=" +
                             binary +
                             "\n"
                             "Plugins.TARNWICK.UseSudo=" +
                             useSudo +
                             "\n"
                             "Plugins.TARNWICK.Timeout=" +
                             timeout + "\n" + extra);
}

std::string HostTest::ToolOutput(const std::string& sub, const Env& env) {
  // Runs the tool directly with -j, so tests can compare host results with the tool's own output.
  HostRun r = runProgram({SimBinary(), sub, "-j"}, env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out;
}

}  // namespace tarnwick::testing
