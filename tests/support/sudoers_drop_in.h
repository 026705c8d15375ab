// SudoersDropIn: the shipped sudoers example (packaging/sudoers.d/tarnwick)
// installed for a test, as an operator installs it: the same text, with the
// agent's user and the tool's path replaced. Its command alias is renamed
// as well, so that drop-ins of tests running at the same time never define
// the same alias: sudo refuses a configuration that does, for every user.
//
// The file is written under a name sudo does not read, checked with
// `visudo -cf`, then moved to /etc/sudoers.d/tarnwick-test-<pid>-<n>, after
// which the whole configuration is checked with `visudo -c`. It is removed
// on destruction, whether the test passed or not; the test environment's
// cleanup removes one that a crashed test left.
//
// Thread-safety: one owner thread.
#ifndef TARNWICK_TESTS_SUPPORT_SUDOERS_DROP_IN_H_
#define TARNWICK_TESTS_SUPPORT_SUDOERS_DROP_IN_H_

#include <string>

namespace tarnwick::testing {

class SudoersDropIn {
 public:
  struct Options {
    std::string user;  // in place of the agent's user
    std::string tool;  // in place of the tool's path
    // When set, the example's commented command_timeout line is put in
    // force with this value.
    std::string commandTimeout;
  };

  // The drop-in's text: the example with the replacements of `options`,
  // its alias suffixed with `tag`; empty, with the reason in `why`, when
  // the example lacks a part to replace. Two texts of the same tag define
  // the same alias.
  static std::string Text(const Options& options, const std::string& tag, std::string* why);

  SudoersDropIn() = default;
  ~SudoersDropIn();
  SudoersDropIn(const SudoersDropIn&) = delete;
  SudoersDropIn& operator=(const SudoersDropIn&) = delete;

  // Installs the drop-in. Returns empty on success, else what went wrong.
  // REQUIRES: root; nothing installed by this object yet.
  std::string Install(const Options& options);

 private:
  std::string path_;  // the installed file; empty when none
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_SUDOERS_DROP_IN_H_
