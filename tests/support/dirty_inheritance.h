// ScopedDirtyInheritance: while alive, this process holds what a careless
// parent hands down to its children: SIGPIPE ignored, SIGTERM blocked on the
// calling thread, and a descriptor (/dev/null) without close-on-exec. All
// three are put back on destruction. Tests use it to show that a child
// starts clean regardless.
#ifndef TARNWICK_TESTS_SUPPORT_DIRTY_INHERITANCE_H_
#define TARNWICK_TESTS_SUPPORT_DIRTY_INHERITANCE_H_

#include <signal.h>

namespace tarnwick::testing {

class ScopedDirtyInheritance {
 public:
  ScopedDirtyInheritance();
  ~ScopedDirtyInheritance();

  ScopedDirtyInheritance(const ScopedDirtyInheritance&) = delete;
  ScopedDirtyInheritance& operator=(const ScopedDirtyInheritance&) = delete;

  // True when all three were set up.
  bool ok() const { return ok_; }
  int leakedFd() const { return leaked_; }

 private:
  struct sigaction oldPipe_ {};
  sigset_t oldMask_{};
  int leaked_ = -1;
  bool ok_ = false;
};

}  // namespace tarnwick::testing

#endif  // TARNWICK_TESTS_SUPPORT_DIRTY_INHERITANCE_H_
