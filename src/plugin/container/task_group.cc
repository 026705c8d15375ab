#include "plugin/container/task_group.h"

#include <system_error>

namespace tarnwick::container {

bool TaskGroup::Spawn(std::function<void()> task) {
  ReapFinished();
  const std::uint64_t id = next_id_++;
  try {
    std::thread t([this, id, task = std::move(task)] {
      task();
      std::lock_guard<std::mutex> lock(mu_);
      finished_.push_back(id);
    });
    threads_.emplace(id, std::move(t));
  } catch (const std::system_error&) {
    return false;  // no thread could be started (EAGAIN under a process limit)
  }
  return true;
}

void TaskGroup::ReapFinished() {
  std::vector<std::uint64_t> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done.swap(finished_);
  }
  for (std::uint64_t id : done) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    it->second.join();  // its task has returned; only the epilogue is left
    threads_.erase(it);
  }
}

void TaskGroup::JoinAll() {
  for (auto& [id, t] : threads_) t.join();
  threads_.clear();
  std::lock_guard<std::mutex> lock(mu_);
  finished_.clear();
}

}  // namespace tarnwick::container
