#pragma once
// Tasks posted to a back end's loop from any thread, run on the loop's own
// thread in the order they came. Each task runs outside the lock, so a task
// may post more; those wait for the loop's next turn, so that work posted in
// parts lets the loop serve its events between them.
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

  // Runs the tasks waiting now, not those they post.
  void RunWaiting() {
    std::size_t waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting = tasks_.size();
    }
    for (; waiting > 0; --waiting) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (tasks_.empty()) return;
        task = Take();
      }
      task();
    }
  }

  bool Empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.empty();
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
