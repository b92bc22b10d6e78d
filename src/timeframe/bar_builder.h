// The merged rows gathered into bars as they come (--timeframe), in the
// writer's place: one bar held at a time, written when a row falls past its
// window's end. A bar exists only where a merged row does. Its reference
// twin is reference_bars (reference_bars.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/row_stage.h"
#include "io/write_behind.h"
#include "report/market_calendar.h"
#include "timeframe/bar.h"
#include "timeframe/bar_counts.h"
#include "timeframe/session_clock.h"

namespace talvorin::timeframe {

class BarBuilder final : public RowStage {
 public:
  // `complete_only`: bars built from fewer source bars than the calendar's
  // open time holds for them are left out (--complete-bars).
  BarBuilder(const SessionSettings& settings, bool complete_only);

  // Asked once every row is in, before the output is put in place: an error
  // keeps it from being put in place.
  void check_at_finish(std::function<std::optional<MergeError>()> check) {
    check_ = std::move(check);
  }

  void start(OutputFile* out) override;
  void on_take(const MergeRow& row) override;
  [[nodiscard]] auto finish() -> std::optional<MergeError> override;

  [[nodiscard]] auto counts() const -> const BarCounts& { return counts_; }
  [[nodiscard]] auto clock() const -> const SessionClock& { return clock_; }

 private:
  auto minutes_of(std::uint64_t key) -> Minutes;
  void end_bar();

  SessionSettings settings_;
  SessionClock clock_;
  report::MarketHours hours_;  // of settings_.calendar
  bool complete_only_;
  std::function<std::optional<MergeError>()> check_;
  std::optional<WriteBehind> writer_;
  Bar bar_;
  bool holding_ = false;
  Minutes last_ = 0;  // the last row's instant
  StepTally steps_;
  BarCounts counts_;
  std::string line_;
  std::uint64_t day_key_ = ~std::uint64_t{0};
  Minutes day_start_ = 0;
};

// Whether a bar of `rows` source rows over `window` is complete: as many as
// the calendar's open time holds for it at the source rows' `step`.
auto bar_complete(report::MarketHours& hours, const BarWindow& window, std::uint64_t rows,
                  Minutes step) -> bool;

}  // namespace talvorin::timeframe
