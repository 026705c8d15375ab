// The unprivileged user that tests run the plugin as, as the agent runs it
// in production: a system user of its own, with no rights beyond its own
// processes, in no sudoers rule but the ones a test installs.
//
// Under ctest a fixture makes the user before the tests that need it and
// removes it after them, unless it existed before
// (scripts/test-environment.sh). A test program run by hand makes it on
// first use through the same script, and removes it again when the program
// exits.
//
// Thread-safety: TestUser may be called from any thread; BecomeUser is for
// a child between fork and exec.
#ifndef TARNWICK_TESTS_SUPPORT_TEST_USER_H_
#define TARNWICK_TESTS_SUPPORT_TEST_USER_H_

#include <sys/types.h>

#include <optional>
#include <string>

namespace tarnwick::testing {

struct UserIds {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The test user; nullopt, with the reason in `why`, when it is not there
// and cannot be made.
// REQUIRES: root.
std::optional<UserIds> TestUser(std::string* why);

// Drops every group and takes the user's group and user ids for good.
// Returns false when the system refuses. Safe between fork and exec.
bool BecomeUser(const UserIds& user);

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_TEST_USER_H_
