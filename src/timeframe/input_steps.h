// Each input's timeframe, found from its rows as the merge hears them: the
// most common step between consecutive rows, counting only steps with no
// closed time of the calendar between them (a weekend or a holiday is not a
// step); an input whose every step crosses closed time (weekly bars) takes
// the most common step of all. A timeframe is found only when that step
// comes kFewestSteps times or more: a few rows tell none. Heard through StepsAudit, which passes
// every call on to the audit it wraps; a streaming input's rows are added as
// they are read, on the thread that parses it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/merge_audit.h"
#include "engine/merge_engine.h"
#include "engine/merge_row.h"
#include "report/market_calendar.h"
#include "report/minute_time.h"
#include "timeframe/bar.h"

namespace talvorin::timeframe {

class InputSteps {
 public:
  static constexpr std::uint64_t kFewestSteps = 8;

  InputSteps(std::size_t inputs, const report::MarketCalendar& calendar);

  // A row of `input` at `instant`; an input's rows come in ascending order.
  // Two inputs' rows may be added on two threads at once.
  void add(std::size_t input, Minutes instant);
  void forget();
  // The input's step in minutes; 0 when none is found.
  [[nodiscard]] auto step(std::size_t input) const -> Minutes;
  [[nodiscard]] auto size() const -> std::size_t { return inputs_.size(); }

 private:
  friend class StepsAudit;
  // add, kept in StepsAudit's calls for every row.
  [[gnu::always_inline]] void add_inline(std::size_t input, Minutes instant);

  struct Track {
    bool any = false;
    Minutes last = 0;
    Minutes open_until = 0;  // the calendar's state at `last` holds until then
    bool open = false;
    StepTally open_steps;  // steps within open time
    StepTally all_steps;
  };
  // Each input's, on cache lines of its own, with hours of its own (which
  // cache the calendar's clock) so that inputs parsed on two threads share
  // nothing.
  struct alignas(kCacheLine) InputTrack {
    report::MarketHours hours;
    Track track;
  };

  std::vector<InputTrack> inputs_;
};

// Each input's step (minutes; 0 where none is found) from its first keys
// (MergeOptions::first_keys) alone, in time order, by InputSteps' rule: what
// the plain merge tells of timeframes without following every row.
auto steps_of_first_keys(const FirstKeys& first_keys, const report::MarketCalendar& calendar)
    -> std::vector<Minutes>;

// Passes every call on to `inner` (may be null) and tells `steps` each row.
class StepsAudit final : public MergeAudit {
 public:
  StepsAudit(InputSteps& steps, MergeAudit* inner) : steps_(steps), inner_(inner) {}

  void on_input_start(std::size_t input) override {
    if (inner_ != nullptr) inner_->on_input_start(input);
  }
  void on_skipped(std::size_t input, const SkippedRecord& record) override {
    if (inner_ != nullptr) inner_->on_skipped(input, record);
  }
  void on_layout(std::size_t input, const CandleLayout& layout) override {
    if (inner_ != nullptr) inner_->on_layout(input, layout);
  }
  void on_turn(std::size_t input, std::uint64_t line, bool newest_first) override {
    if (inner_ != nullptr) inner_->on_turn(input, line, newest_first);
  }
  void on_input_read(std::size_t input, std::uint64_t bytes, std::uint64_t records) override {
    if (inner_ != nullptr) inner_->on_input_read(input, bytes, records);
  }
  [[nodiscard]] auto wants_rows() const -> bool override { return true; }
  [[nodiscard]] auto hears_taken() const -> bool override { return true; }
  void on_take(const MergeRow& row) override;
  void on_drop(const MergeRow& dropped, const MergeRow& kept) override;
  void on_restart() override;
  // A streaming input's rows are added as read; the rows of the others as
  // the merge takes them.
  [[nodiscard]] auto hears_rows_read() const -> bool override { return true; }
  void on_streams(std::size_t input) override;
  void on_rows_read(std::size_t input, std::span<const MergeRow> rows) override;

 private:
  auto minutes_of(std::uint64_t key) -> Minutes;
  [[nodiscard]] auto streams(std::size_t input) const -> bool {
    return input < streams_.size() && streams_[input] != 0;
  }

  InputSteps& steps_;
  MergeAudit* inner_;
  bool inner_rows_ = inner_ != nullptr && inner_->wants_rows();
  bool inner_takes_ = inner_rows_ && inner_->hears_taken();
  bool inner_reads_ = inner_rows_ && inner_->hears_rows_read();
  // By input, whether it streams (on_streams): set and read on the merging
  // thread.
  std::vector<char> streams_ = std::vector<char>(steps_.size(), 0);
  report::KeyMinutes key_minutes_;  // the merging thread's
};

}  // namespace talvorin::timeframe
