// The runs of records an input skipped one after another, each placed after
// the time of the input's last accepted row before it: they tell how many
// records were skipped in each gap of the output. The first kMost runs of an
// input are kept, in the reports' temporary file (report_spill.h), and read
// back in time order across all inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/minute_time.h"
#include "report/report_spill.h"

namespace talvorin::report {

// Records skipped one after another, placed after an accepted row's time.
struct SkippedRun {
  Minutes after;  // the time of the input's last accepted row before them
  std::uint64_t count;
  std::string first_reason;
};

class SkippedRuns {
 public:
  static constexpr std::size_t kMost = 10'000;

  // One more record skipped after `after`: it joins the last run when that
  // one is after the same time, else starts a new one while there are fewer
  // than kMost (only then is `reason()` asked for its reason).
  template <typename Reason>
  void add(Minutes after, Reason&& reason) {
    if (runs_ > 0 && last_.after == after) {
      ++last_.count;
      return;
    }
    if (runs_ >= kMost) return;
    if (runs_ > 0) store_last();
    sorted_ = sorted_ && (runs_ == 0 || last_.after <= after);
    last_ = {after, 1, reason()};
    ++runs_;
  }
  void clear();
  [[nodiscard]] auto size() const -> std::size_t { return runs_; }
  // Once the input is read: its runs stored again in time order, where its
  // rows were not, so that reading them back holds none in memory.
  void sort();

  // The runs of one input in order of time, those of one time in file order.
  class Reader {
   public:
    explicit Reader(const SkippedRuns& runs);
    // The next run, valid until the next call; null after the last.
    auto next() -> const SkippedRun*;

   private:
    const SkippedRuns& runs_;
    SpilledBytes::Reader stored_;
    std::string_view chunk_;
    std::size_t at_ = 0;
    bool last_done_ = false;
    SkippedRun run_;
    std::vector<SkippedRun> sorted_;  // the runs of an input out of time order
    std::size_t next_sorted_ = 0;
  };

 private:
  void store_last();

  SpilledBytes stored_;  // every run but the last, each as after, count, size and reason
  SkippedRun last_{};
  std::size_t runs_ = 0;
  bool sorted_ = true;
};

// The runs of several inputs in order of time, those of one time by input,
// then in file order.
class SkippedRunMerge {
 public:
  explicit SkippedRunMerge(const std::vector<const SkippedRuns*>& inputs);
  // The next run, valid until the next call; null after the last.
  auto next() -> const SkippedRun*;

 private:
  std::vector<std::unique_ptr<SkippedRuns::Reader>> readers_;
  // The next run of each input that has one: by time, then input.
  std::vector<std::pair<const SkippedRun*, std::size_t>> heads_;
  std::size_t taken_ = SIZE_MAX;  // the input whose run was given last
};

}  // namespace talvorin::report
