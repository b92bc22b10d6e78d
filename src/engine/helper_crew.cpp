// See helper_crew.h.
#include "engine/helper_crew.h"

#include <sched.h>

#include <new>
#include <thread>
#include <utility>

namespace talvorin {

auto usable_cores() -> std::size_t {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

HelperCrew::~HelperCrew() {
  for (HelperThread& helper : helpers_) helper.stop(mutex_, stop_, work_);
}

void HelperCrew::post(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  if (idle_ < jobs_.size() && helpers_.size() < most_) start_helper();
  if (helpers_.empty()) {
    // No thread to be had: the job runs here.
    std::function<void()> here = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    here();
    return;
  }
  lock.unlock();
  work_.notify_one();
}

// Counted idle from the start, so that the jobs posted before it waits start
// no more helpers than they need. Without the memory for one, there is none.
void HelperCrew::start_helper() {
  ++idle_;
  try {
    helpers_.emplace_back();
  } catch (const std::bad_alloc&) {
    --idle_;
    return;
  }
  try {
    helpers_.back().start([this] { serve(); });
  } catch (const std::bad_alloc&) {
  }
  if (!helpers_.back().running()) {
    helpers_.pop_back();
    --idle_;
  }
}

void HelperCrew::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    --idle_;
    if (stop_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    ++idle_;
  }
}

}  // namespace talvorin
