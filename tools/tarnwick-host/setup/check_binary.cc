#include "setup/check_binary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "error/os_error.h"
#include "setup/troubleshooting.h"

namespace tarnwick::host {
namespace {

constexpr const char* kSteps[] = {"binary-absolute", "binary-directories", "binary-exists",
                                  "binary-executable"};

std::string octalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The first directory above `binary` that `user` cannot search, as a
// problem; nullopt when there is none (or the path stops existing first,
// which binary-exists reports).
std::optional<StepResult> unsearchable(const std::string& binary, const std::string& user) {
  for (std::size_t slash = binary.find('/', 1); slash != std::string::npos;
       slash = binary.find('/', slash + 1)) {
    const std::string dir = binary.substr(0, slash);
    struct stat st {};
    const bool seen = ::stat(dir.c_str(), &st) == 0;
    if (!seen && errno != EACCES) return std::nullopt;
    // A file where a directory should be: binary-exists reports it.
    if (seen && !S_ISDIR(st.st_mode)) return std::nullopt;
    if (::access(dir.c_str(), X_OK) != 0) {
      const int err = errno;
      std::string detail = user + " cannot search " + dir;
      if (::stat(dir.c_str(), &st) == 0) {
        detail += " (mode " + octalMode(st.st_mode) + ", owner uid " + std::to_string(st.st_uid) +
                  ", group gid " + std::to_string(st.st_gid) + ")";
      } else {
        detail += ": " + error::ErrnoText(err);
      }
      return StepProblem("binary-directories", detail, BinaryNotAccessibleText(binary, EACCES));
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<StepResult> CheckBinary(const tarnwick::Options& tool, const std::string& user) {
  std::vector<StepResult> r;
  const std::string& binary = tool.Binary;
  auto skipRest = [&r](const std::string& why) {
    for (std::size_t i = r.size(); i < std::size(kSteps); ++i) {
      r.push_back(StepSkipped(kSteps[i], why));
    }
    return r;
  };

  if (binary.empty()) {
    r.push_back(
        StepProblem("binary-absolute", "Plugins.TARNWICK.Binary is empty", BinaryNotSetText()));
    return skipRest("no Binary");
  }
  if (binary.front() != '/') {
    r.push_back(StepProblem("binary-absolute",
                            "\"" + binary +
                                "\" is not an absolute path: the plugin looks for it in its "
                                "working directory (the agent's), not in PATH",
                            BinaryNotFoundText(binary)));
    return skipRest("Binary is not an absolute path");
  }
  r.push_back(StepOk("binary-absolute", binary));

  if (std::optional<StepResult> p = unsearchable(binary, user)) {
    r.push_back(std::move(*p));
    return skipRest("a directory above Binary cannot be searched");
  }
  r.push_back(StepOk("binary-directories", user + " can search every directory above " + binary));

  struct stat st {};
  if (::stat(binary.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      r.push_back(
          StepProblem("binary-exists", binary + " does not exist", BinaryNotFoundText(binary)));
    } else {
      r.push_back(StepProblem("binary-exists", BinaryNotAccessibleText(binary, err),
                              BinaryNotAccessibleText(binary, err)));
    }
    return skipRest("Binary cannot be found");
  }
  r.push_back(StepOk("binary-exists", binary + " (mode " + octalMode(st.st_mode) + ")"));

  const bool regular = S_ISREG(st.st_mode);
  if (tool.UseSudo) {
    if (regular && (st.st_mode & 0111) != 0) {
      r.push_back(StepOk("binary-executable", "root may run it through sudo"));
    } else {
      r.push_back(
          StepProblem("binary-executable",
                      std::string(regular ? "no execute permission on " : "not a regular file: ") +
                          binary + ", so root cannot run it through sudo",
                      BinaryNotExecutableText(binary)));
    }
  } else if (regular && ::access(binary.c_str(), X_OK) == 0) {
    r.push_back(StepOk("binary-executable", user + " may run it"));
  } else {
    r.push_back(StepProblem(
        "binary-executable",
        regular ? user + " may not run " + binary + " (mode " + octalMode(st.st_mode) + ")"
                : binary + " is not a regular file",
        BinaryNotExecutableText(binary)));
  }
  return r;
}

}  // namespace tarnwick::host
