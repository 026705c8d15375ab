/*
 * Builds, for the object's lifetime, a process state that a spawned child should not inherit:
 * SIGPIPE ignored, SIGTERM blocked in the calling thread, and an open descriptor to /dev/null. The
 * destructor puts the signal settings back and closes the descriptor.
 */
#include "support/dirty_inheritance.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tarnwick::testing {

ScopedDirtyInheritance::ScopedDirtyInheritance() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  const bool pipeOk = ::sigaction(SIGPIPE, &ignore, &oldPipe_) == 0;
  sigset_t block;
  ::sigemptyset(&block);
  ::sigaddset(&block, SIGTERM);
  const bool maskOk = ::pthread_sigmask(SIG_BLOCK, &block, &oldMask_) == 0;
  leaked_ = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // The descriptor has to be 3 or above so that it cannot be one of the standard streams; ok_
  // reports whether the whole state was set up.
  ok_ = pipeOk && maskOk && leaked_ >= 3;
}

ScopedDirtyInheritance::~ScopedDirtyInheritance() {
  // A failed open leaves -1, which must not be closed.
  if (leaked_ >= 0) ::close(leaked_);
  ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  ::sigaction(SIGPIPE, &oldPipe_, nullptr);
}

}  // namespace tarnwick::testing
