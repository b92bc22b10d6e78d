// See clock_shift.h.
#include "report/clock_shift.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace talvorin::report {

namespace {

constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr std::size_t kUnshifted = kShifts;  // the bit of Sampled::within as rows stand

// The differences of one column of a sample: how many were compared, how
// many of those within the tolerance, their median, and how many are at most
// that. A median of differences is a statistic: doubles serve it, where the
// tolerance is compared exactly.
struct Weighed {
  std::size_t compared = 0;
  std::size_t within = 0;
  double median = std::numeric_limits<double>::quiet_NaN();
  std::size_t up_to_median = 0;
};

// The lower median of `values`, which it reorders; values is not empty.
auto median_of(std::vector<float>& values) -> double {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

void ClockShifts::start_over() {
  const std::size_t inputs = inputs_.size();
  inputs_.assign(inputs, {});
  needed_below_ = inputs > 0 ? inputs - 1 : 0;
  ring_.clear();
  texts_.clear();
  closes_.clear();
  pending_.clear();
  next_due_ = std::numeric_limits<Minutes>::min();
}

void ClockShifts::on_kept_due(Minutes time, std::size_t input, std::string_view row_text) {
  if (ring_.empty()) {
    ring_.resize(kRingMinutes);
    texts_.resize(kRingMinutes);
    closes_.resize(kRingMinutes);
  }
  // A sampled minute is compared once the 14 hours after it have come, and
  // before a later row takes the place of one it needs.
  compare_until(time - 1);
  keep(time, input, row_text);
  compare_until(time);
}

void ClockShifts::add_shared(std::size_t input, std::uint64_t index, Minutes time,
                             const RowFields& own, const RowFields& kept) {
  if (!samples(index) || input >= inputs_.size()) return;
  Sampled& minute = inputs_[input].minutes.emplace_back();
  minute.time = time;
  minute.unshifted = kNotANumber;
  minute.shifted.fill(kNotANumber);
  std::optional<DecimalNumber> own_close = DecimalNumber::parse(own.values[3]);
  const std::optional<DecimalNumber> kept_close =
      &own == &kept ? own_close : DecimalNumber::parse(kept.values[3]);
  if (own_close && kept_close) {
    minute.unshifted =
        static_cast<float>(std::fabs(own_close->to_double() - kept_close->to_double()));
    if (DecimalNumber::distance(*own_close, *kept_close) <= tolerance_)
      minute.within |= std::uint64_t{1} << kUnshifted;
  }
  minute.own_number = own_close.has_value();
  if (own_close) minute.own = std::move(*own_close);
  if (pending_.empty()) next_due_ = std::min(next_due_, time + kLargestShift);
  pending_.push_back({time, input});
}

void ClockShifts::compare_until(std::optional<Minutes> through) {
  while (!pending_.empty() && (!through || pending_.front().time + kLargestShift <= *through)) {
    compare(pending_.front());
    pending_.pop_front();
  }
  next_due_ = pending_.empty() ? std::numeric_limits<Minutes>::max()
                               : pending_.front().time + kLargestShift;
}

void ClockShifts::compare(const Pending& pending) {
  InputSample& sample = inputs_[pending.input];
  Sampled& minute = sample.minutes[sample.compared++];
  // The last inputs with their samples compared want no more rows.
  while (needed_below_ > 0 && inputs_[needed_below_].compared == kSampled) --needed_below_;
  if (!minute.own_number) return;
  const double own = minute.own.to_double();
  for (std::size_t i = 0; i < kShifts; ++i) {
    const RingClose* other = close_at(minute.time + shift_of(i), pending.input);
    if (other == nullptr) continue;
    minute.shifted[i] = static_cast<float>(std::fabs(own - other->value));
    if (DecimalNumber::distance(minute.own, *other->exact) <= tolerance_)
      minute.within |= std::uint64_t{1} << i;
  }
}

auto ClockShifts::close_at(Minutes time, std::size_t input) -> const RingClose* {
  if (ring_.empty()) return nullptr;
  const std::size_t slot = static_cast<std::size_t>(time) & (kRingMinutes - 1);
  const RingRow& row = ring_[slot];
  if (row.time != time || row.input >= input || row.size > kRingText) return nullptr;
  RingClose& close = closes_[slot];
  if (close.time != time) {
    close.time = time;
    close.exact = DecimalNumber::parse(split_row({texts_[slot].bytes.data(), row.size}).values[3]);
    close.value = close.exact ? close.exact->to_double() : 0;
  }
  return close.exact ? &close : nullptr;
}

auto ClockShifts::suggest(std::size_t input, std::uint64_t shared, std::uint64_t conflicting)
    -> std::optional<Minutes> {
  compare_until(std::nullopt);
  if (shared < kFewestShared || conflicting * 2 < shared || input >= inputs_.size())
    return std::nullopt;
  const std::vector<Sampled>& minutes = inputs_[input].minutes;
  std::vector<float> values;
  values.reserve(minutes.size());
  const auto weigh = [&](std::size_t column) {
    Weighed weighed;
    values.clear();
    for (const Sampled& minute : minutes) {
      const float value = column == kUnshifted ? minute.unshifted : minute.shifted[column];
      if (std::isnan(value)) continue;
      values.push_back(value);
      if ((minute.within >> column & 1) != 0) ++weighed.within;
    }
    weighed.compared = values.size();
    if (values.empty()) return weighed;
    weighed.median = median_of(values);
    weighed.up_to_median = static_cast<std::size_t>(std::count_if(
        values.begin(), values.end(), [&](float value) { return value <= weighed.median; }));
    return weighed;
  };
  const Weighed unshifted = weigh(kUnshifted);
  if (unshifted.compared == 0) return std::nullopt;
  const bool unshifted_within = unshifted.within * 2 >= unshifted.compared;
  std::optional<Minutes> best;
  Weighed best_weighed;
  for (std::size_t i = 0; i < kShifts; ++i) {
    const Weighed weighed = weigh(i);
    if (weighed.compared < kFewestShared) continue;
    // Far closer than as the rows stand: a fifth of the median difference,
    // or most within the tolerance where most were not.
    const bool closer = weighed.median * 5 < unshifted.median ||
                        (weighed.within * 2 >= weighed.compared && !unshifted_within);
    if (!closer) continue;
    // The smallest median; of equal ones, the most differences at most
    // that; of those, the first.
    if (best && (weighed.median > best_weighed.median ||
                 (weighed.median == best_weighed.median &&
                  weighed.up_to_median * best_weighed.compared <=
                      best_weighed.up_to_median * weighed.compared)))
      continue;
    best = shift_of(i);
    best_weighed = weighed;
  }
  return best;
}

}  // namespace talvorin::report
