// The second thread of a stage of the merge (reading ahead, parsing ahead,
// writing behind): started when the system gives one, the owner doing the
// work itself otherwise, and stopped through the owner's own stop flag.
#pragma once

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace talvorin {

class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  auto operator=(const HelperThread&) -> HelperThread& = delete;
  // The owner stops it first (stop), while what it works on still exists.
  ~HelperThread() = default;

  // Runs `work` on a new thread, if one can be had.
  template <class Work>
  void start(Work work) {
    try {
      thread_ = std::thread(std::move(work));
    } catch (const std::system_error&) {
      // No thread to be had: running() stays false.
    }
  }

  [[nodiscard]] auto running() const -> bool { return thread_.joinable(); }

  // Raises `stop` under `mutex`, wakes the thread through `changed` and waits
  // for it to end.
  void stop(std::mutex& mutex, bool& stop, std::condition_variable& changed) {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace talvorin
