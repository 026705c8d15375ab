/*
 * Parses /etc/passwd- and /etc/group-style text held in memory into accounts and group lists.
 * forEachEntry splits the text into lines, and fieldsOf splits each line at its colons.
 * firstAccount and GroupsOf walk those entries, convert id fields with idOf, and skip any line
 * whose ids do not parse. LocalAccounts holds the passwd text read once, so Named and Current
 * search the same copy without reading the file again.
 */
#include "setup/local_accounts.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "agent/read_file.h"

namespace tarnwick::host {
namespace {

// The colon-separated fields of one line of an account file.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  // Always yields at least one field: an empty line gives one empty field, and "a::b:" gives "a",
  // "", "b", "".
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    line.remove_prefix(colon + 1);
  }
}

// A user or group id: decimal digits only, and not the all-ones value that
// stands for "no id".
template <class Id>
std::optional<Id> idOf(std::string_view text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign or leading space, so "-1" and " 0" fail, and a value past 64 bits
  // fails with result_out_of_range; the comparison with max also rejects the all-ones id, such as
  // 4294967295 for a 32-bit uid_t.
  if (text.empty() || ec != std::errc() || ptr != end || value >= std::numeric_limits<Id>::max()) {
    return std::nullopt;
  }
  return static_cast<Id>(value);
}

// Calls `take(fields)` for each line with at least `min_fields` fields and
// a real name (not a comment nor an NIS inclusion), until it returns true.
template <class Take>
void forEachEntry(std::string_view text, size_t min_fields, Take take) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is taken whole and empties the text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() < min_fields || fields[0].empty()) continue;
    if (take(fields)) return;
  }
}

// The first well-formed entry of `passwd_text` that `wanted` accepts.
template <class Wanted>
std::optional<Account> firstAccount(std::string_view passwd_text, Wanted wanted) {
  std::optional<Account> found;
  forEachEntry(passwd_text, 4, [&](const std::vector<std::string_view>& f) {
    // A line whose uid or gid does not parse is passed over without ending the search, so a later
    // well-formed line for the same name can still be found.
    const std::optional<uid_t> uid = idOf<uid_t>(f[2]);
    const std::optional<gid_t> gid = idOf<gid_t>(f[3]);
    if (!uid || !gid) return false;
    Account a{std::string(f[0]), *uid, *gid};
    if (!wanted(a)) return false;
    found = std::move(a);
    return true;
  });
  return found;
}

}  // namespace

std::optional<Account> AccountNamed(std::string_view passwd_text, std::string_view name) {
  return firstAccount(passwd_text, [&](const Account& a) { return a.name == name; });
}

std::optional<Account> AccountWithId(std::string_view passwd_text, uid_t uid) {
  return firstAccount(passwd_text, [&](const Account& a) { return a.uid == uid; });
}

std::vector<gid_t> GroupsOf(std::string_view group_text, const Account& account) {
  std::vector<gid_t> groups{account.gid};
  forEachEntry(group_text, 4, [&](const std::vector<std::string_view>& f) {
    const std::optional<gid_t> gid = idOf<gid_t>(f[2]);
    // A gid already in the list, the primary one included, is skipped; this keeps the result free
    // of repeats with the primary group first.
    if (!gid || std::find(groups.begin(), groups.end(), *gid) != groups.end()) return false;
    std::string_view members = f[3];
    while (!members.empty()) {
      const size_t comma = members.find(',');
      if (members.substr(0, comma) == account.name) {
        groups.push_back(*gid);
        break;
      }
      members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
    }
    return false;
  });
  return groups;
}

LocalAccounts LocalAccounts::Read() {
  FileText f = ReadWholeFile(kPasswdFile);
  // An unreadable file gives empty text, so Named finds nothing and Current falls back to the
  // numeric name.
  return {f.err ? std::string() : std::move(f.text)};
}

std::optional<Account> LocalAccounts::Named(std::string_view name) const {
  return AccountNamed(passwd, name);
}

Account LocalAccounts::Current() const {
  const uid_t uid = ::geteuid();
  if (std::optional<Account> a = AccountWithId(passwd, uid)) return *a;
  // With no entry for uid 1234, this gives the name "1234" and the effective gid as the group.
  return Account{std::to_string(uid), uid, ::getegid()};
}

}  // namespace tarnwick::host
