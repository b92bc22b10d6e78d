// What talvorin-merge prints of a merge while it runs, and the summary of
// counts at the end. The progress is one line on standard error, redrawn by a
// timer thread from what the merge last told (bytes read, the stage), so
// that the merging thread only stores two numbers per read block: redrawn in
// place on a terminal ten times a second, or written whole once a second
// when asked for elsewhere (a log).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/merge_engine.h"

namespace talvorin::cli {

enum class ProgressMode {
  off,
  terminal,  // redrawn in place: "\r", the line, cleared to its end
  lines,  // a whole line, '\n' ended, on each stage and once a second
};

// The stages shown: the merge's own, then talvorin-merge's reports.
enum class ProgressStage { reading, sorting_runs, merging, writing, reports };

struct ProgressState {
  ProgressStage stage = ProgressStage::reading;
  std::uint64_t read = 0;  // bytes of the inputs read
  std::uint64_t total = 0;  // bytes of all the inputs; 0 when unknown
  double rate = 0;  // bytes a second lately; 0 when not known yet
};

// The progress line without its line end, e.g.
// "reading: 1.2 GiB of 10.0 GiB (12%), 180.0 MiB/s, 0:47 left".
auto progress_line(const ProgressState& state) -> std::string;
// "0 B", "999 B", "1.0 KiB", "1.5 GiB": powers of 1024, one decimal.
auto byte_size_text(std::uint64_t bytes) -> std::string;

class ProgressPrinter final : public MergeObserver {
 public:
  // The progress goes to `stream` in `mode`.
  explicit ProgressPrinter(std::FILE* stream = nullptr, ProgressMode mode = ProgressMode::off)
      : stream_(stream), mode_(stream == nullptr ? ProgressMode::off : mode) {}
  ProgressPrinter(const ProgressPrinter&) = delete;
  auto operator=(const ProgressPrinter&) -> ProgressPrinter& = delete;
  ~ProgressPrinter() override { finish(); }

  void on_stage(MergeStage stage) override;
  void on_read(std::uint64_t read, std::uint64_t total) override {
    read_.store(read, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
  }
  void on_done(const MergeSummary& summary) override { summary_ = summary; }
  void on_input_note(std::size_t index, std::string_view note) override {
    notes_.emplace_back(index, note);
  }
  // The warning lines of the notes on the inputs (named by `inputs`), as
  // "talvorin-merge: warning: FILE: note\n".
  [[nodiscard]] auto note_lines(std::span<const std::string> inputs) const -> std::string;
  [[nodiscard]] auto noted() const -> bool { return !notes_.empty(); }
  [[nodiscard]] auto summary() const -> const MergeSummary& { return summary_; }

  // talvorin-merge writes its reports, then puts the output in place.
  void start_reports() { show_stage(ProgressStage::reports); }
  void start_placing() { show_stage(ProgressStage::writing); }
  // Stops the timer; on a terminal, the line is cleared, so that what is
  // printed next starts on an empty line.
  void finish();

  // The three counts of the finished merge, one per line, labels padded to
  // twelve characters so that the colons line up.
  [[nodiscard]] auto summary_text() const -> std::string;

 private:
  using Clock = std::chrono::steady_clock;

  void show_stage(ProgressStage stage);
  void tick();
  void draw(Clock::time_point now);  // under mutex_

  std::FILE* stream_;
  ProgressMode mode_;
  MergeSummary summary_;
  std::vector<std::pair<std::size_t, std::string>> notes_;
  std::atomic<std::uint64_t> read_ = 0;
  std::atomic<std::uint64_t> total_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool drawn_ = false;
  ProgressStage stage_ = ProgressStage::reading;
  // Bytes read at recent draws, for the rate: the last few seconds.
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
  std::thread timer_;
};

}  // namespace talvorin::cli
