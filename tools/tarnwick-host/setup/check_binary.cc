/*
 * Checks Plugins.TARNWICK.Binary in four ordered steps, and CheckBinary runs them in the order of
 * kSteps, so the list it returns always holds four entries. absolute tests only the string.
 * directories walks each prefix of the path that ends before a slash. exists fills a stat buffer
 * that executable then reads without a second stat. The first problem ends the walk, and each step
 * left in kSteps is added as skipped with one shared reason.
 */
#include "setup/check_binary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "error/os_error.h"
#include "setup/troubleshooting.h"

namespace tarnwick::host {
namespace {

// The step names in call order. The skip loop in CheckBinary indexes this array by how many
// results are already in the list, so this order must match the order of the calls.
constexpr const char* kSteps[] = {"binary-absolute", "binary-directories", "binary-exists",
                                  "binary-executable"};

// Keeps only the permission, setuid, setgid and sticky bits as four octal digits: st_mode 0100755
// gives "0755".
std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// binary-absolute.
StepResult absolute(const std::string& binary) {
  // An empty Binary gets the not-set text rather than the not-absolute one.
  if (binary.empty()) {
    return StepProblem("binary-absolute", "Plugins.TARNWICK.Binary is empty", BinaryNotSetText());
  }
  // A relative value such as "bin/tool" fails here, whether or not such a file exists.
  if (binary.front() != '/') {
    return StepProblem("binary-absolute",
                       "\"" + binary +
                           "\" is not an absolute path: the plugin looks for it in its "
                           "working directory (the agent's), not in PATH",
                       BinaryNotFoundText(binary));
  }
  return StepOk("binary-absolute", binary);
}

// binary-directories: the first directory above `binary` that `user`
// cannot search, as a problem; ok when there is none (or the path stops
// existing first, which binary-exists reports).
StepResult directories(const std::string& binary, const std::string& user) {
  // Returned both when every prefix passes and when the walk stops early, so a missing component
  // or a non-directory is left for binary-exists to report.
  StepResult ok =
      StepOk("binary-directories", user + " can search every directory above " + binary);
  // Searching starts at index 1, so "/" itself is never a prefix. For "/opt/t/bin/tool" the
  // prefixes are "/opt", "/opt/t" and "/opt/t/bin"; the last component is not looked at here.
  for (std::size_t slash = binary.find('/', 1); slash != std::string::npos;
       slash = binary.find('/', slash + 1)) {
    const std::string dir = binary.substr(0, slash);
    struct stat st {};
    // Any stat failure other than EACCES means the path ends here. EACCES goes on to the access
    // test, so it is reported as a search problem.
    const bool seen = ::stat(dir.c_str(), &st) == 0;
    if (!seen && errno != EACCES) return ok;
    // A file where a directory should be: binary-exists reports it.
    if (seen && !S_ISDIR(st.st_mode)) return ok;
    // access checks against the real user and group IDs, so the answer is for the user running the
    // check.
    if (::access(dir.c_str(), X_OK) != 0) {
      // Saved before the second stat, which may overwrite errno.
      const int err = errno;
      std::string detail = user + " cannot search " + dir;
      // The stat is repeated only to add the mode and owner. If it fails, the saved access error
      // is shown instead.
      if (::stat(dir.c_str(), &st) == 0) {
        detail += " (mode " + octalMode(st.st_mode) + ", owner uid " + std::to_string(st.st_uid) +
                  ", group gid " + std::to_string(st.st_gid) + ")";
      } else {
        detail += ": " + error::ErrnoText(err);
      }
      return StepProblem("binary-directories", detail, BinaryNotAccessibleText(binary, EACCES));
    }
  }
  return ok;
}

// binary-exists, with what stat found in `st`.
StepResult exists(const std::string& binary, struct stat& st) {
  // stat follows symbolic links, so st describes the target, which is what executable judges.
  if (::stat(binary.c_str(), &st) != 0) {
    const int err = errno;
    // Only ENOENT counts as not found; every other errno gets the not-accessible text built with
    // that errno.
    if (err == ENOENT) {
      return StepProblem("binary-exists", binary + " does not exist", BinaryNotFoundText(binary));
    }
    return StepProblem("binary-exists", BinaryNotAccessibleText(binary, err),
                       BinaryNotAccessibleText(binary, err));
  }
  return StepOk("binary-exists", binary + " (mode " + octalMode(st.st_mode) + ")");
}

// binary-executable, for the file `st` describes.
StepResult executable(const tarnwick::Options& tool, const std::string& user,
                      const struct stat& st) {
  const std::string& binary = tool.Binary;
  const bool regular = S_ISREG(st.st_mode);
  if (tool.UseSudo) {
    // With sudo, root runs the file, so any one of the owner, group or other execute bits is
    // enough: 0700 passes and 0644 fails. access is not asked, since it answers for this user and
    // not for root.
    if (regular && (st.st_mode & 0111) != 0) {
      return StepOk("binary-executable", "root may run it through sudo");
    }
    return StepProblem("binary-executable",
                       std::string(regular ? "no execute permission on " : "not a regular file: ") +
                           binary + ", so root cannot run it through sudo",
                       BinaryNotExecutableText(binary));
  }
  // A directory passes neither branch, even when it has execute bits; only a regular file does.
  if (regular && ::access(binary.c_str(), X_OK) == 0) {
    return StepOk("binary-executable", user + " may run it");
  }
  return StepProblem("binary-executable",
                     regular
                         ? user + " may not run " + binary + " (mode " + octalMode(st.st_mode) + ")"
                         : binary + " is not a regular file",
                     BinaryNotExecutableText(binary));
}

}  // namespace

std::vector<StepResult> CheckBinary(const tarnwick::Options& tool, const std::string& user) {
  std::vector<StepResult> r;
  // Adds `step`; after a problem, the steps left as skipped for `why`.
  auto failed = [&r](StepResult step, const char* why) {
    r.push_back(std::move(step));
    // After the push, r.size() is the index of the next step in kSteps. A problem from directories
    // leaves two entries, so kSteps[2] and kSteps[3] are added as skipped.
    if (r.back().status != StepStatus::kProblem) return false;
    for (std::size_t i = r.size(); i < std::size(kSteps); ++i) {
      r.push_back(StepSkipped(kSteps[i], why));
    }
    return true;
  };
  const std::string& binary = tool.Binary;
  // The skip reason depends on whether Binary was empty or only relative.
  if (failed(absolute(binary), binary.empty() ? "no Binary" : "Binary is not an absolute path")) {
    return r;
  }
  if (failed(directories(binary, user), "a directory above Binary cannot be searched")) return r;
  struct stat st {};
  if (failed(exists(binary, st), "Binary cannot be found")) return r;
  // The last step leaves nothing to skip, so it is pushed without the lambda.
  r.push_back(executable(tool, user, st));
  return r;
}

}  // namespace tarnwick::host
