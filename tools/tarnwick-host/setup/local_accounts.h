// Local user accounts, read from the account files without the C library's
// name service.
//
// The programs are linked statically, and a static glibc's getpwnam and
// initgroups load the host's NSS modules, which are built for the host's
// own glibc rather than the one linked in: on a host with another glibc
// they fail or crash. So tarnwick-host reads /etc/passwd and /etc/group
// itself. That finds every account those files hold, which is where
// service accounts such as the agent's live. An account known only to a
// directory service (SSSD, LDAP, NIS, systemd's dynamic users) is not
// found, nor is membership of a group that only a directory service lists.
//
// Thread-safe.
#ifndef TARNWICK_TOOLS_TARNWICK_HOST_SETUP_LOCAL_ACCOUNTS_H_
#define TARNWICK_TOOLS_TARNWICK_HOST_SETUP_LOCAL_ACCOUNTS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::host {

inline constexpr const char* kPasswdFile = "/etc/passwd";
inline constexpr const char* kGroupFile = "/etc/group";

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The first entry for `name` in `passwd_text` (the form of /etc/passwd:
// name:password:uid:gid:..., one a line); nullopt when there is none.
// Lines that are not such an entry (comments, NIS "+"/"-" lines, missing
// or non-numeric ids) are passed over.
std::optional<Account> AccountNamed(std::string_view passwd_text, std::string_view name);

// The first entry with user id `uid` in `passwd_text`; nullopt when none.
std::optional<Account> AccountWithId(std::string_view passwd_text, uid_t uid);

// The groups `account` belongs to: its primary group first, then, in file
// order and without repeats, each group of `group_text` (the form of
// /etc/group: name:password:gid:member,member,...) that lists its name.
std::vector<gid_t> GroupsOf(std::string_view group_text, const Account& account);

// The accounts of kPasswdFile, read once for every question about them.
struct LocalAccounts {
  std::string passwd;  // the file's text; empty when it cannot be read

  static LocalAccounts Read();

  // The account called `name`; nullopt when there is none.
  std::optional<Account> Named(std::string_view name) const;

  // The account of this process's effective user id; its name is the id in
  // decimal when the file has no entry for it.
  Account Current() const;
};

}  // namespace tarnwick::host

#endif  // TARNWICK_TOOLS_TARNWICK_HOST_SETUP_LOCAL_ACCOUNTS_H_
