// The merged rows gathered into bars as they come (--timeframe), in the
// writer's place: one bar held at a time, written when a row falls past its
// window's end. A bar exists only where a merged row does. The merging
// thread only copies each row into a block; a helper thread builds the bars
// from the blocks and writes them, as the writer would write the rows
// behind. Its reference twin is reference_bars (reference_bars.h).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/row_stage.h"
#include "io/helper_thread.h"
#include "report/market_calendar.h"
#include "timeframe/bar.h"
#include "timeframe/bar_counts.h"
#include "timeframe/input_steps.h"
#include "timeframe/session_clock.h"

namespace talvorin::timeframe {

class BarBuilder final : public RowStage {
 public:
  // `complete_only`: bars built from fewer source bars than the calendar's
  // open time holds for them are left out (--complete-bars).
  BarBuilder(SessionSettings settings, bool complete_only);
  ~BarBuilder() override;
  BarBuilder(const BarBuilder&) = delete;
  auto operator=(const BarBuilder&) -> BarBuilder& = delete;

  // Asked once every row is in, before the output is put in place: an error
  // keeps it from being put in place.
  void check_at_finish(std::function<std::optional<MergeError>()> check) {
    check_ = std::move(check);
  }

  // Each kept row is told to `steps` too (from the helper thread; read it
  // after finish), where no audit tells it every row.
  void tell_steps(InputSteps* steps) { steps_of_inputs_ = steps; }

  void start(OutputFile* out) override;
  void on_take(const MergeRow& row) override;
  void flush() override;
  [[nodiscard]] auto finish() -> std::optional<MergeError> override;

  [[nodiscard]] auto counts() const -> const BarCounts& { return counts_; }
  [[nodiscard]] auto clock() const -> const SessionClock& { return clock_; }

 private:
  // Rows copied on the merging thread, a block at a time: each row's key,
  // input and size, and the rows' bytes, those that stood one after another
  // copied as one piece.
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
  static constexpr std::size_t kBlockRows = 4096;
  static constexpr std::size_t kBlocks = 3;
  struct Entry {
    std::uint64_t key;
    std::uint32_t input;
    std::uint32_t size;  // with the line end
  };
  struct Block {
    std::vector<Entry> rows;
    std::string bytes;
  };

  void copy_piece();
  void hand_over();
  void stop_helper();
  void run();
  void build(const Block& block);
  auto minutes_of(std::uint64_t key) -> Minutes;
  void add_row(std::size_t input, Minutes instant, std::string_view text);
  void end_bar();
  void write_lines();

  SessionSettings settings_;
  SessionClock clock_;
  report::MarketHours hours_;  // of settings_.calendar
  bool complete_only_;
  std::function<std::optional<MergeError>()> check_;

  // The merging thread's side: the block being filled, and the rows' bytes
  // not yet copied into it (valid until flush).
  Block current_;
  std::size_t rows_used_ = 0;
  std::size_t bytes_used_ = 0;
  const char* piece_ = nullptr;
  std::size_t piece_size_ = 0;
  // Between the threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Block> free_;
  std::deque<Block> full_;
  bool stop_ = false;
  HelperThread helper_;

  // The helper's side (the merging thread's when no helper could start).
  OutputFile* out_ = nullptr;
  InputSteps* steps_of_inputs_ = nullptr;
  std::optional<MergeError> write_error_;
  Bar bar_;
  bool holding_ = false;
  Minutes last_ = 0;  // the last row's instant
  StepTally steps_;
  BarCounts counts_;
  std::string lines_;  // bars not yet written
  report::KeyMinutes key_minutes_;  // rows come in runs of one day
};

// Whether a bar of `rows` source rows over `window` is complete: as many as
// the calendar's open time holds for it at the source rows' `step`.
auto bar_complete(report::MarketHours& hours, const BarWindow& window, std::uint64_t rows,
                  Minutes step) -> bool;

}  // namespace talvorin::timeframe
