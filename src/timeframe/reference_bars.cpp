// See reference_bars.h.
#include "timeframe/reference_bars.h"

#include <map>
#include <tuple>
#include <vector>

#include "timeframe/bar.h"
#include "timeframe/bar_builder.h"

namespace talvorin::timeframe {

namespace {

constexpr Minutes kDay = report::kMinutesPerDay;

// A bar's label: rows of one label make one bar.
using Label = std::int64_t;

// Works on the session's clock, where a trading day starts at local midnight. With 60-minute bars,
// local minute 3005 is day 2 and minute 125 of it, so its label is 2 * 24 + 2 = 50. Days keep
// separate labels only while tf.minutes divides the day evenly.
auto label_of(const SessionClock& clock, Minutes instant) -> Label {
  const Minutes local = clock.session_local(instant);
  const std::int64_t day = floor_days(local);
  const Timeframe& tf = clock.timeframe();
  switch (tf.span) {
    case Span::minutes: return day * (kDay / tf.minutes) + (local - day * kDay) / tf.minutes;
    case Span::day: return day;
    // The day number of the week's Monday.
    case Span::week: return day - report::weekday(day * kDay);
    case Span::month: {
      const CandleTime date = report::from_minutes(day * kDay);
      // Months counted through the years: March 2024 gives 2024 * 12 + 2 = 24290.
      return Label{date.year} * 12 + (date.month - 1);
    }
  }
  return 0;
}

// The first day of a label's trading days, on the session's clock.
auto first_day_of(const SessionClock& clock, Label label) -> std::int64_t {
  switch (clock.timeframe().span) {
    // Not used for a stamp: intraday bars take theirs from the window's start.
    case Span::minutes: return 0;
    case Span::day:
    case Span::week: return label;
    case Span::month: {
      CandleTime first;
      // Undoes the month label: 24290 / 12 is 2024, and the remainder 2 plus 1 is March.
      first.year = int(label / 12);
      first.month = int(label % 12) + 1;
      return floor_days(report::to_minutes(first));
    }
  }
  return 0;
}

}  // namespace

auto reference_bars(std::span<const ReferenceRow> rows, const SessionSettings& settings,
                    bool complete_only) -> ReferenceBars {
  // Uncached, so each offset is looked up in the zone itself and not through the caches
  // BarBuilder's clock relies on.
  const SessionClock clock(settings, false);
  report::MarketHours hours(settings.calendar);
  // The rows of each label, in order.
  std::map<Label, std::vector<const ReferenceRow*>> groups;
  // The groups point into `rows` and do not copy it. The map walks labels in ascending order,
  // which gives the bars in time order.
  for (const ReferenceRow& row : rows) groups[label_of(clock, row.instant)].push_back(&row);

  ReferenceBars out;
  out.counts.incomplete_left_out = complete_only;
  StepTally steps;
  for (const auto& [label, members] : groups) {
    // The window: from the first row back while the label holds, and on
    // while it holds.
    BarWindow window;
    // A group exists only once a row was put in it, so front and back are there. The end is one
    // past the last minute with the label.
    window.start = members.front()->instant;
    while (label_of(clock, window.start - 1) == label) --window.start;
    window.end = members.back()->instant + 1;
    while (label_of(clock, window.end) == label) ++window.end;
    if (clock.timeframe().intraday()) {
      window.stamp = clock.output_local(window.start);
    } else {
      // Week and month bars are told by their first open trading day.
      std::int64_t day = first_day_of(clock, label);
      const std::int64_t first = day;
      if (clock.timeframe().span != Span::day) {
        // Each day is tried at its middle, so a session that opens the evening before counts for
        // the day it is named for. 31 days cover the longest month.
        while (day - first < 31 &&
               !(label_of(clock, clock.first_instant_at(day * kDay + kDay / 2)) == label &&
                 hours.state_at(clock.first_instant_at(day * kDay + kDay / 2)).open))
          ++day;
        // No open day under this label: the stamp falls back to the first day, as first_open_day
        // does.
        if (day - first == 31 ||
            label_of(clock, clock.first_instant_at(day * kDay + kDay / 2)) != label)
          day = first;
      }
      window.stamp = day * kDay;
    }
    Bar bar;
    bar.begin(window, members.front()->text);
    for (std::size_t i = 1; i < members.size(); ++i) {
      // Steps are taken within a bar only, and before the bar is judged, so the tally stands where
      // BarBuilder's would at the same bar.
      steps.add(members[i]->instant - members[i - 1]->instant);
      bar.add(members[i]->text);
    }
    out.counts.rows += members.size();
    if (!bar_complete(hours, window, bar.rows(), steps.step())) {
      if (out.counts.first_incomplete.size() < BarCounts::kListedIncomplete)
        out.counts.first_incomplete.push_back(window.stamp);
      ++out.counts.incomplete;
      // The rows of a bar left out are already in counts.rows, but it adds nothing to bars or to
      // the volume count.
      if (complete_only) continue;
    }
    ++out.counts.bars;
    if (!bar.volume_valid()) ++out.counts.volumes_not_numbers;
    bar.append_line(out.bytes);
  }
  out.counts.step = steps.step();
  return out;
}

}  // namespace talvorin::timeframe
