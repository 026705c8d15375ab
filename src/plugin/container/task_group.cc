#include "plugin/container/task_group.h"

#include <system_error>
#include <utility>

namespace tarnwick::container {

bool TaskGroup::Spawn(std::function<void()> task) {
  ReapFinished();
  {
    sync::MutexLock lock(&mu_);
    if (handed_.size() < idle_) {
      handed_.push_back(std::move(task));
      lock.Unlock();
      wake_.Signal();  // after the unlock: the thread woken can take it at once
      return true;
    }
  }
  sync::MutexLock lock(&threadsMu_);
  const std::uint64_t id = next_id_++;
  std::thread t =
      start_([this, id, task = std::move(task)]() mutable { work(id, std::move(task)); });
  if (!t.joinable()) return false;  // no thread could be started
  threads_.emplace(id, std::move(t));
  return true;
}

std::thread TaskGroup::StartThread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    return {};
  }
}

void TaskGroup::set_thread_starter(ThreadStarter start) {
  sync::MutexLock lock(&threadsMu_);
  start_ = std::move(start);
}

void TaskGroup::work(std::uint64_t id, std::function<void()> task) {
  for (;;) {
    task();
    task = nullptr;  // what it holds goes now, not when the thread ends
    sync::MutexLock lock(&mu_);
    if (idle_ >= maxIdle_ || closing_) {
      finished_.push_back(id);
      return;
    }
    ++idle_;
    const auto deadline = std::chrono::steady_clock::now() + idleTimeout_;
    while (handed_.empty() && !closing_) {
      if (!wake_.WaitUntil(&mu_, deadline)) break;
    }
    --idle_;
    if (handed_.empty()) {
      finished_.push_back(id);
      return;
    }
    task = std::move(handed_.front());
    handed_.pop_front();
  }
}

std::size_t TaskGroup::size() {
  sync::MutexLock lock(&threadsMu_);
  return threads_.size();
}

std::size_t TaskGroup::idle() {
  sync::MutexLock lock(&mu_);
  return idle_ - handed_.size();
}

void TaskGroup::ReapFinished() {
  std::vector<std::uint64_t> done;
  {
    sync::MutexLock lock(&mu_);
    done.swap(finished_);
  }
  sync::MutexLock lock(&threadsMu_);
  for (std::uint64_t id : done) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    it->second.join();  // its body has returned; only the epilogue is left
    threads_.erase(it);
  }
}

void TaskGroup::JoinAll() {
  {
    sync::MutexLock lock(&mu_);
    closing_ = true;
  }
  wake_.SignalAll();
  // Joined outside threadsMu_: a task still running may spawn another,
  // which is then joined in the next round.
  for (;;) {
    std::map<std::uint64_t, std::thread> running;
    {
      sync::MutexLock lock(&threadsMu_);
      running.swap(threads_);
    }
    if (running.empty()) break;
    for (auto& [id, t] : running) t.join();
  }
  sync::MutexLock lock(&mu_);
  finished_.clear();
  closing_ = false;  // the group can be used again
}

}  // namespace tarnwick::container
