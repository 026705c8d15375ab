// SignalTask: swallows SIGINT and SIGTERM from the moment it starts, so that
// once the plugin is connected only the agent's Terminate Request ends it.
//
// Start blocks both signals in the calling thread (threads created later
// inherit the block) and starts a thread that takes them with sigwait and
// discards them. Children get default dispositions and an empty mask from
// the process runner, so they are not affected. The destructor stops and
// joins the thread.
//
// REQUIRES: Start is called before the threads that must not receive the
// signals are created.
#ifndef TARNWICK_PLUGIN_CONTAINER_SIGNAL_TASK_H_
#define TARNWICK_PLUGIN_CONTAINER_SIGNAL_TASK_H_

#include <atomic>
#include <thread>

namespace tarnwick::container {

class SignalTask {
 public:
  SignalTask() = default;
  SignalTask(const SignalTask&) = delete;
  SignalTask& operator=(const SignalTask&) = delete;
  ~SignalTask();

  void Start();

 private:
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tarnwick::container

#endif  // TARNWICK_PLUGIN_CONTAINER_SIGNAL_TASK_H_
