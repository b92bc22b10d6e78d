// A few helper threads private to one merge that run the jobs handed to them,
// in the order handed, each on whichever helper is free. A helper starts only
// when a job waits and no helper is idle, so a merge with little to do starts
// none; where the system gives no thread at all, a job runs on the thread
// that hands it. The jobs tell their owner how they came on under the crew's
// lock (tell), and the owner waits for that under it (wait).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "io/helper_thread.h"

namespace talvorin {

// The cores this process may run on: its affinity mask (so `taskset -c 0,1`
// gives 2), else the machine's; at least 1.
auto usable_cores() -> std::size_t;

class HelperCrew {
 public:
  explicit HelperCrew(std::size_t most) : most_(most) {}
  // Jobs not started are dropped; those running end first.
  ~HelperCrew();
  HelperCrew(const HelperCrew&) = delete;
  auto operator=(const HelperCrew&) -> HelperCrew& = delete;

  // Hands `job` to a helper. Throws std::bad_alloc, and the job is then not
  // run.
  void post(std::function<void()> job);

  // Runs `change` under the crew's lock and wakes whoever waits.
  template <class Change>
  void tell(Change change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  // Waits until `holds()`, which is checked under the crew's lock.
  template <class Holds>
  void wait(Holds holds) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, holds);
  }
  // Runs `look` under the crew's lock.
  template <class Look>
  auto under_lock(Look look) {
    const std::lock_guard lock(mutex_);
    return look();
  }

 private:
  void start_helper();
  void serve();

  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable work_;  // a job waits, or the crew stops
  std::condition_variable changed_;  // a job told something
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;  // helpers waiting for a job
  bool stop_ = false;
  std::deque<HelperThread> helpers_;
};

}  // namespace talvorin
