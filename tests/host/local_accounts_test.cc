// The account files read without the name service: the entries the static
// programs find, and the lines they must pass over.
#include "setup/local_accounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::host {
namespace {

// A passwd file with the shapes met on real hosts: comments, an NIS
// inclusion, an entry cut short, ids that are not numbers or too large,
// a duplicate name (the first wins, as the C library's files module does).
constexpr const char* kPasswd =
    "# local accounts\n"
    "root:x:0:0:root:/root:/bin/bash\n"
    "+nisuser::::::\n"
    "-zureva::::::\n"
    "short:x:12\n"
    "badid:x:1x:100:::\n"
    "toolarge:x:4294967295:100:::\n"
    "zureva:x:998:997:Zureva agent:/var/lib/zureva:/usr/sbin/nologin\n"
    "zureva:x:5000:5000::/home/other:/bin/sh\n"
    ":x:7:7:::\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin";  // no final line end

TEST(LocalAccountsTest, FindsAccountsByNameAndId) {
  struct Case {
    const char* name;
    std::optional<uid_t> uid;
    gid_t gid = 0;
  };
  const Case cases[] = {
      {"root", 0, 0},  {"zureva", 998, 997}, {"nobody", 65534, 65534},
      {"nisuser", {}}, {"+nisuser", {}},     {"short", {}},
      {"badid", {}},   {"toolarge", {}},     {"", {}},
      {"zurev", {}},   {"zureva ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Account> a = AccountNamed(kPasswd, c.name);
    ASSERT_EQ(a.has_value(), c.uid.has_value());
    if (!a) continue;
    EXPECT_EQ(a->name, c.name);
    EXPECT_EQ(a->uid, *c.uid);
    EXPECT_EQ(a->gid, c.gid);
    const std::optional<Account> by_id = AccountWithId(kPasswd, *c.uid);
    ASSERT_TRUE(by_id.has_value());
    EXPECT_EQ(by_id->name, c.name);
  }
  EXPECT_FALSE(AccountWithId(kPasswd, 5001).has_value());
  EXPECT_FALSE(AccountWithId(kPasswd, 12).has_value());
}

TEST(LocalAccountsTest, GroupsArePrimaryThenEachListingInFileOrder) {
  const std::string group =
      "root:x:0:\n"
      "adm:x:4:syslog,zureva\n"
      "zureva:x:997:\n"  // the primary group again, not repeated
      "docker:x:999:zurevax,xzureva\n"
      "wheel:x:10:zureva\n"
      "# staff:x:50:zureva\n"
      "+nisgroup:x:60:zureva\n"
      "odd:x:notanumber:zureva\n"
      "audit:x:20:zureva,root";
  const Account zureva{"zureva", 998, 997};
  EXPECT_EQ(GroupsOf(group, zureva), (std::vector<gid_t>{997, 4, 10, 20}));
  const Account other{"other", 1000, 1000};
  EXPECT_EQ(GroupsOf(group, other), std::vector<gid_t>{1000});
  EXPECT_EQ(GroupsOf("", zureva), std::vector<gid_t>{997});
}

}  // namespace
}  // namespace tarnwick::host
