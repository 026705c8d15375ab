// TaskGroup: owner of the export tasks' threads. Spawn runs each task at
// once on a thread of its own: a thread that an earlier task left idle
// when there is one, else a new thread. Reusing threads keeps the start
// of a thread (its stack mapped and faulted in, and given back at its
// end) off the path of every export. A thread without a task waits up to
// the idle timeout for the next one, then ends; so does a thread whose
// task ends while the most threads allowed to idle already do, so that a
// burst does not leave its threads behind. Ended threads are joined the
// next time the owner calls Spawn or ReapFinished, so a long-running
// plugin does not collect dead threads. JoinAll waits for every task and
// ends the idle threads; the destructor calls it, so no task outlives its
// owner.
//
// New threads come from a thread starter, std::thread unless the owner
// puts in another (tests use one that fails, as the system does when it
// can start no more threads). Only the start of a new thread goes through
// it; a task handed to an idle thread does not.
//
// Thread-safe. Spawn and ReapFinished may be called from any thread,
// the group's own tasks included (a task may start the next one). JoinAll
// also waits for tasks that running tasks spawn meanwhile.
// REQUIRES: JoinAll is not called from one of the group's tasks.
#ifndef TARNWICK_PLUGIN_CONTAINER_TASK_GROUP_H_
#define TARNWICK_PLUGIN_CONTAINER_TASK_GROUP_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "sync/mutex.h"
#include "sync/thread_annotations.h"

namespace tarnwick::container {

class TaskGroup {
 public:
  // How long a thread without a task stays for the next one.
  static constexpr std::chrono::milliseconds kIdleTimeout{10'000};
  // How many threads may wait for a task at once.
  static constexpr std::size_t kMaxIdle = 64;

  // Starts a thread that runs `body`; a thread that is not joinable when
  // none could be started, in which case `body` does not run.
  using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
  // The default starter: std::thread, its failure (EAGAIN under a process
  // or memory limit) returned as a thread that is not joinable.
  static std::thread StartThread(std::function<void()> body);

  explicit TaskGroup(std::chrono::milliseconds idleTimeout = kIdleTimeout,
                     std::size_t maxIdle = kMaxIdle, ThreadStarter start = StartThread)
      : idleTimeout_(idleTimeout), maxIdle_(maxIdle), start_(std::move(start)) {}
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { JoinAll(); }

  // Runs `task` at once on a thread of its own. Returns false, without
  // running it, when no thread is idle and the system cannot start another.
  bool Spawn(std::function<void()> task) EXCLUDES(mu_, threadsMu_);

  // Replaces the thread starter for the threads started from now on.
  void set_thread_starter(ThreadStarter start) EXCLUDES(threadsMu_);

  // Joins the threads that have ended.
  void ReapFinished() EXCLUDES(mu_, threadsMu_);

  // Waits for every task and ends the idle threads.
  void JoinAll() EXCLUDES(mu_, threadsMu_);

  // Number of threads not yet joined (running a task, idle or ended).
  std::size_t size() EXCLUDES(threadsMu_);

  // Number of threads waiting for a task and not yet handed one; may be
  // called from any thread.
  std::size_t idle() EXCLUDES(mu_);

 private:
  // The body of every thread: `task`, then the tasks handed over to it
  // while it idles, until the idle timeout passes, too many idle already
  // or JoinAll ends it.
  void work(std::uint64_t id, std::function<void()> task) EXCLUDES(mu_);

  const std::chrono::milliseconds idleTimeout_;
  const std::size_t maxIdle_;
  // Held while threads are started or joined, so that a thread started by
  // Spawn is on record before its task can spawn or end the next one.
  sync::Mutex threadsMu_;
  ThreadStarter start_ GUARDED_BY(threadsMu_);
  std::uint64_t next_id_ GUARDED_BY(threadsMu_) = 0;
  std::map<std::uint64_t, std::thread> threads_ GUARDED_BY(threadsMu_);

  // Never held together with threadsMu_.
  sync::Mutex mu_;
  sync::CondVar wake_;  // signalled when a task is handed over or JoinAll ends
  // Tasks handed to idle threads and not yet taken; never more than idle_,
  // so each one starts at once.
  std::deque<std::function<void()>> handed_ GUARDED_BY(mu_);
  std::size_t idle_ GUARDED_BY(mu_) = 0;                 // threads waiting for a task
  bool closing_ GUARDED_BY(mu_) = false;                 // JoinAll is running
  std::vector<std::uint64_t> finished_ GUARDED_BY(mu_);  // ids of threads that ended
};

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_TASK_GROUP_H_
