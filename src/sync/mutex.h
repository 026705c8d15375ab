// Mutex, MutexLock and CondVar: std::mutex and std::condition_variable with
// the annotations Clang's thread-safety analysis needs (the standard
// library's types carry none), so that every member marked GUARDED_BY is
// checked to be touched only with its mutex held.
//
//   sync::Mutex mu_;
//   int count_ GUARDED_BY(mu_) = 0;
//   ...
//   sync::MutexLock lock(&mu_);
//   while (count_ == 0) cv_.Wait(&mu_);
//
// Thread-safe, as the types they wrap. Not recursive.
#ifndef TARNWICK_SYNC_MUTEX_H_
#define TARNWICK_SYNC_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sync/thread_annotations.h"

namespace tarnwick::sync {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mu_.lock(); }
  void Unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds `mu` from construction to the end of the scope, or to Unlock().
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_->Unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Gives the mutex up before the end of the scope, for example to wake a
  // waiter that will want it at once.
  // REQUIRES: not yet unlocked.
  void Unlock() RELEASE() {
    held_ = false;
    mu_->Unlock();
  }

 private:
  Mutex* const mu_;
  bool held_ = true;
};

// A condition variable whose waits name the mutex they release and take
// again. A wait may also end without a signal: callers wait in a loop over
// their condition.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  // REQUIRES: `mu` held; it is held again when the call returns.
  void Wait(Mutex* mu) REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu->mu_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }

  // As Wait, but returns false once `deadline` has passed.
  // REQUIRES: `mu` held; it is held again when the call returns.
  bool WaitUntil(Mutex* mu, std::chrono::steady_clock::time_point deadline) REQUIRES(mu) {
    std::unique_lock<std::mutex> lock(mu->mu_, std::adopt_lock);
    const bool signalled = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
  }

  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace tarnwick::sync

#endif  // TARNWICK_SYNC_MUTEX_H_
