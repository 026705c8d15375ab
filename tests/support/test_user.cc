#include "support/test_user.h"

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace tarnwick::testing {
namespace {

std::optional<UserIds> Lookup() {
  const passwd* pw = ::getpwnam(TARNWICK_TEST_USER);
  if (pw == nullptr) return std::nullopt;
  return UserIds{pw->pw_name, pw->pw_uid, pw->pw_gid};
}

std::string Script() { return std::string(TARNWICK_SOURCE_DIR) + "/scripts/test-environment.sh"; }

// The user made by this program, not by the ctest fixture: removed when
// the program exits, through the same script that made it.
class MadeHere {
 public:
  // Makes the user; false when the script fails.
  bool Make() {
    char tmpl[] = "/tmp/tarnwick-test-user-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return false;
    dir_ = tmpl;
    return std::system(Command("setup").c_str()) == 0;
  }
  ~MadeHere() {
    if (dir_.empty()) return;
    (void)std::system(Command("cleanup").c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string Command(const char* action) const {
    return Script() + " " + action + " " + TARNWICK_TEST_USER + " " + dir_ + "/state";
  }
  std::string dir_;
};

}  // namespace

std::optional<UserIds> TestUser(std::string* why) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (std::optional<UserIds> user = Lookup()) return user;
  static MadeHere made;
  static const bool madeOk = made.Make();  // tried once per program
  if (!madeOk) {
    *why = "could not make the user " TARNWICK_TEST_USER " with " + Script();
    return std::nullopt;
  }
  std::optional<UserIds> user = Lookup();
  if (!user) *why = Script() + " did not make the user " TARNWICK_TEST_USER;
  return user;
}

bool BecomeUser(const UserIds& user) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

}  // namespace tarnwick::testing
