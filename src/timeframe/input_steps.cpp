// See input_steps.h.
#include "timeframe/input_steps.h"

#include <algorithm>

namespace talvorin::timeframe {

InputSteps::InputSteps(std::size_t inputs, const report::MarketCalendar& calendar)
    : inputs_(inputs, InputTrack{report::MarketHours(calendar), Track()}) {}

inline void InputSteps::add_inline(std::size_t input, Minutes instant) {
  if (input >= inputs_.size()) return;
  report::MarketHours& hours = inputs_[input].hours;
  Track& track = inputs_[input].track;
  if (track.any && instant > track.last) {
    track.all_steps.add(instant - track.last);
    // Open from the last row to this one: the state at the last row, and
    // every state after it up to this row.
    bool open = track.open;
    for (Minutes at = track.open_until; open && at <= instant;) {
      const report::MarketHours::State state = hours.state_at(at);
      open = state.open;
      at = state.until;
    }
    if (open) track.open_steps.add(instant - track.last);
  }
  if (!track.any || instant >= track.open_until || !track.open) {
    const report::MarketHours::State state = hours.state_at(instant);
    track.open = state.open;
    track.open_until = state.until;
  }
  track.any = true;
  track.last = instant;
}

void InputSteps::add(std::size_t input, Minutes instant) { add_inline(input, instant); }

void InputSteps::forget() {
  for (InputTrack& input : inputs_) input.track = Track();
}

auto InputSteps::step(std::size_t input) const -> Minutes {
  const Track& track = inputs_[input].track;
  const StepTally& steps = track.open_steps.step() != 0 ? track.open_steps : track.all_steps;
  return steps.step_count() >= kFewestSteps ? steps.step() : 0;
}

auto steps_of_first_keys(const FirstKeys& first_keys, const report::MarketCalendar& calendar)
    -> std::vector<Minutes> {
  InputSteps steps(first_keys.inputs.size(), calendar);
  std::vector<Minutes> found;
  for (std::size_t input = 0; input < first_keys.inputs.size(); ++input) {
    // A newest-first or shuffled file's first rows, in time order.
    std::vector<std::uint64_t> keys = first_keys.inputs[input];
    std::ranges::sort(keys);
    for (const std::uint64_t key : keys) steps.add(input, report::to_minutes(time_of_key(key)));
    found.push_back(steps.step(input));
  }
  return found;
}

auto StepsAudit::minutes_of(std::uint64_t key) -> Minutes { return key_minutes_(key); }

void StepsAudit::on_take(const MergeRow& row) {
  if (inner_takes_) inner_->on_take(row);
  if (!streams(row.input)) steps_.add_inline(row.input, minutes_of(row.key));
}

void StepsAudit::on_drop(const MergeRow& dropped, const MergeRow& kept) {
  if (inner_rows_) inner_->on_drop(dropped, kept);
  if (!streams(dropped.input)) steps_.add_inline(dropped.input, minutes_of(dropped.key));
}

void StepsAudit::on_restart() {
  if (inner_ != nullptr) inner_->on_restart();
  steps_.forget();
  std::ranges::fill(streams_, 0);
}

void StepsAudit::on_streams(std::size_t input) {
  if (inner_reads_) inner_->on_streams(input);
  if (input < streams_.size()) streams_[input] = 1;
}

// On the thread that parses the input, in the order the merge takes the
// rows: the same steps as on_take and on_drop would add. The time of a key is
// worked out apart from minutes_of, which is the merging thread's.
void StepsAudit::on_rows_read(std::size_t input, std::span<const MergeRow> rows) {
  if (inner_reads_) inner_->on_rows_read(input, rows);
  report::KeyMinutes minutes;
  for (const MergeRow& row : rows) steps_.add_inline(input, minutes(row.key));
}

}  // namespace talvorin::timeframe
