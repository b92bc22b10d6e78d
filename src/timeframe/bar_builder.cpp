// See bar_builder.h.
#include "timeframe/bar_builder.h"

namespace talvorin::timeframe {

auto bar_complete(report::MarketHours& hours, const BarWindow& window, std::uint64_t rows,
                  Minutes step) -> bool {
  if (step <= 0) return true;  // a bar of one row, and no step known yet
  return rows >= hours.open_bars(window.start, window.end - 1, step);
}

BarBuilder::BarBuilder(const SessionSettings& settings, bool complete_only)
    : settings_(settings),
      clock_(settings_),
      hours_(settings_.calendar),
      complete_only_(complete_only) {}

void BarBuilder::start(OutputFile* out) {
  writer_.reset();
  if (out != nullptr) writer_.emplace(*out);
  holding_ = false;
  steps_ = StepTally();
  counts_ = BarCounts();
  counts_.incomplete_left_out = complete_only_;
}

// Rows come in runs of one day: the day's first minute is worked out once.
auto BarBuilder::minutes_of(std::uint64_t key) -> Minutes {
  const std::uint64_t day = key / kKeyMinutesPerDay;
  if (day != day_key_) {
    day_key_ = day;
    day_start_ = report::to_minutes(time_of_key(day * kKeyMinutesPerDay));
  }
  return day_start_ + static_cast<Minutes>(key % kKeyMinutesPerDay);
}

void BarBuilder::on_take(const MergeRow& row) {
  const Minutes instant = minutes_of(row.key);
  ++counts_.rows;
  if (holding_ && instant < bar_.window().end && instant >= bar_.window().start) {
    steps_.add(instant - last_);
    bar_.add(row.text());
  } else {
    end_bar();
    bar_.begin(clock_.window_of(instant), row.text());
    holding_ = true;
  }
  last_ = instant;
}

void BarBuilder::end_bar() {
  if (!holding_) return;
  holding_ = false;
  if (!bar_complete(hours_, bar_.window(), bar_.rows(), steps_.step())) {
    if (counts_.first_incomplete.size() < BarCounts::kListedIncomplete)
      counts_.first_incomplete.push_back(bar_.window().stamp);
    ++counts_.incomplete;
    if (complete_only_) return;
  }
  ++counts_.bars;
  if (!bar_.volume_valid()) ++counts_.volumes_not_numbers;
  line_.clear();
  bar_.append_line(line_);
  if (writer_) writer_->write(line_);
}

auto BarBuilder::finish() -> std::optional<MergeError> {
  end_bar();
  counts_.step = steps_.step();
  std::optional<MergeError> error;
  if (writer_) error = writer_->finish();
  writer_.reset();
  if (!error && check_) error = check_();
  return error;
}

}  // namespace talvorin::timeframe
