// See input_steps.h.
#include "timeframe/input_steps.h"

namespace talvorin::timeframe {

InputSteps::InputSteps(std::size_t inputs, const report::MarketCalendar& calendar)
    : hours_(calendar), inputs_(inputs) {}

void InputSteps::add(std::size_t input, Minutes instant) {
  if (input >= inputs_.size()) return;
  Track& track = inputs_[input];
  if (track.any && instant > track.last) {
    track.all_steps.add(instant - track.last);
    // Open from the last row to this one: the state at the last row, and
    // every state after it up to this row.
    bool open = track.open;
    for (Minutes at = track.open_until; open && at <= instant;) {
      const report::MarketHours::State state = hours_.state_at(at);
      open = state.open;
      at = state.until;
    }
    if (open) track.open_steps.add(instant - track.last);
  }
  if (!track.any || instant >= track.open_until || !track.open) {
    const report::MarketHours::State state = hours_.state_at(instant);
    track.open = state.open;
    track.open_until = state.until;
  }
  track.any = true;
  track.last = instant;
}

void InputSteps::forget() {
  for (Track& track : inputs_) track = Track();
}

auto InputSteps::step(std::size_t input) const -> Minutes {
  const Track& track = inputs_[input];
  const StepTally& steps = track.open_steps.step() != 0 ? track.open_steps : track.all_steps;
  return steps.step_count() >= kFewestSteps ? steps.step() : 0;
}

auto StepsAudit::minutes_of(std::uint64_t key) -> Minutes {
  const std::uint64_t day = key / kKeyMinutesPerDay;
  if (day != day_key_) {
    day_key_ = day;
    day_start_ = report::to_minutes(time_of_key(day * kKeyMinutesPerDay));
  }
  return day_start_ + static_cast<Minutes>(key % kKeyMinutesPerDay);
}

void StepsAudit::on_take(const MergeRow& row) {
  if (inner_takes_) inner_->on_take(row);
  steps_.add(row.input, minutes_of(row.key));
}

void StepsAudit::on_drop(const MergeRow& dropped, const MergeRow& kept) {
  if (inner_rows_) inner_->on_drop(dropped, kept);
  steps_.add(dropped.input, minutes_of(dropped.key));
}

void StepsAudit::on_restart() {
  if (inner_ != nullptr) inner_->on_restart();
  steps_.forget();
}

}  // namespace talvorin::timeframe
