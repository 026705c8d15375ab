// TaskGroup: owner of the export tasks' threads. Each Spawn starts one
// thread; threads that have finished are joined the next time the owner
// calls Spawn or ReapFinished, so a long-running plugin does not collect
// dead threads. JoinAll waits for every thread still running; the
// destructor calls it, so no task outlives its owner.
//
// Thread-safe: Spawn, ReapFinished and JoinAll are meant for the owning
// thread; the tasks themselves only touch the finished list, under a mutex.
#ifndef TARNWICK_PLUGIN_CONTAINER_TASK_GROUP_H_
#define TARNWICK_PLUGIN_CONTAINER_TASK_GROUP_H_

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::container {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup() { JoinAll(); }

  // Runs `task` on a new thread. Returns false, without running it, when
  // the system cannot start another thread.
  bool Spawn(std::function<void()> task);

  // Joins the threads whose task has returned.
  void ReapFinished();

  // Waits for every task.
  void JoinAll();

  // Number of tasks not yet joined (running or finished).
  std::size_t size() const { return threads_.size(); }

 private:
  std::mutex mu_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::thread> threads_;  // owning thread only
  std::vector<std::uint64_t> finished_;           // guarded by mu_
};

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_TASK_GROUP_H_
