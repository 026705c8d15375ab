#include "plugin/container/task_group.h"

#include <system_error>
#include <utility>

namespace tarnwick::container {

bool TaskGroup::Spawn(std::function<void()> task) {
  ReapFinished();
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (handed_.size() < idle_) {
      handed_.push_back(std::move(task));
      lock.unlock();
      wake_.notify_one();  // after the unlock: the thread woken can take it at once
      return true;
    }
  }
  std::lock_guard<std::mutex> lock(threadsMu_);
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
  std::lock_guard<std::mutex> lock(threadsMu_);
  start_ = std::move(start);
}

void TaskGroup::work(std::uint64_t id, std::function<void()> task) {
  for (;;) {
    task();
    task = nullptr;  // what it holds goes now, not when the thread ends
    std::unique_lock<std::mutex> lock(mu_);
    if (idle_ >= maxIdle_ || closing_) {
      finished_.push_back(id);
      return;
    }
    ++idle_;
    const bool handedOver =
        wake_.wait_for(lock, idleTimeout_, [this] { return !handed_.empty() || closing_; });
    --idle_;
    if (!handedOver || handed_.empty()) {
      finished_.push_back(id);
      return;
    }
    task = std::move(handed_.front());
    handed_.pop_front();
  }
}

std::size_t TaskGroup::size() {
  std::lock_guard<std::mutex> lock(threadsMu_);
  return threads_.size();
}

std::size_t TaskGroup::idle() {
  std::lock_guard<std::mutex> lock(mu_);
  return idle_ - handed_.size();
}

void TaskGroup::ReapFinished() {
  std::vector<std::uint64_t> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done.swap(finished_);
  }
  std::lock_guard<std::mutex> lock(threadsMu_);
  for (std::uint64_t id : done) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    it->second.join();  // its body has returned; only the epilogue is left
    threads_.erase(it);
  }
}

void TaskGroup::JoinAll() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closing_ = true;
  }
  wake_.notify_all();
  // Joined outside threadsMu_: a task still running may spawn another,
  // which is then joined in the next round.
  for (;;) {
    std::map<std::uint64_t, std::thread> running;
    {
      std::lock_guard<std::mutex> lock(threadsMu_);
      running.swap(threads_);
    }
    if (running.empty()) break;
    for (auto& [id, t] : running) t.join();
  }
  std::lock_guard<std::mutex> lock(mu_);
  finished_.clear();
  closing_ = false;  // the group can be used again
}

}  // namespace tarnwick::container
