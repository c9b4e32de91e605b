#pragma once
// Tasks posted to a back end's loop from any thread, run on the loop's own
// thread in the order they came. Each task runs outside the lock, so a task
// may post more.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace vesmira::widgets {

class PostedTasks {
 public:
  void Push(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_all();
  }

  // Runs the tasks waiting now and those they post.
  void RunAll() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return;
        task = Take();
      }
      task();
    }
  }

  // Waits for a task and runs it.
  void WaitAndRunOne() {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return !tasks_.empty(); });
      task = Take();
    }
    task();
  }

 private:
  std::function<void()> Take() {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace vesmira::widgets
