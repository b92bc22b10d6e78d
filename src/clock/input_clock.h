// The clock one input's rows are written on, turned into instants as the
// rows are read in file order: each row's key becomes that of its time in
// UTC, so that the merge orders rows by instant, and a row shown on another
// clock in the output gets its date and time on that clock.
//
// In an hour that the clock repeats (clocks go back), which pass a row is on
// follows the direction the file runs in, found from the first two rows of
// different times and kept. Oldest first, a row is on the first pass until
// the file's time goes back within that hour: from there on it is on the
// second pass, the later instant. Newest first, the rows of that hour come
// on the second pass until the file's time goes forward within it: from
// there on they are on the first. A time the clock skips (clocks go forward)
// is no instant at all.
//
// Rows come in runs of one day on one offset, so the day's dates and the
// offsets are remembered: a row costs a few comparisons and additions, and
// the zone's database is asked once per day and per transition. Rows that
// jump about find their offsets among those remembered for the days around
// theirs (DaySpans).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "clock/day_spans.h"
#include "clock/time_zone.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"

namespace talvorin {

// The clocks of a merge's inputs and of its output.
struct MergeClocks {
  std::vector<TimeZone> inputs;  // one per input, in queue order
  TimeZone output;
};

class InputClock {
 public:
  // `output`: the output's clock when it differs from the input's, null when
  // the rows keep their own date and time. `shift`: minutes every row's
  // instant is moved by (--stamped-at close: back by the input's timeframe,
  // a day at most); a row so moved is shown anew, on `output` or, when null,
  // on the input's clock.
  InputClock(const TimeZone& zone, const TimeZone* output, ZoneMinutes shift = 0);

  // The next row's local time, on line `line`; false when the clock skips it.
  auto place(const CandleTime& time, std::uint64_t line = 0) -> bool {
    if (time.day_key() != day_) load_day(time);
    return place_in_day(time.hour * ZoneMinutes{60} + time.minute, line);
  }
  // The same for the time of `key` (CandleTime::key), its day worked out only
  // when it is another day's.
  auto place_key(std::uint64_t key, std::uint64_t line = 0) -> bool {
    if (key / kKeyMinutesPerDay != day_) load_day(time_of_key(key));
    return place_in_day(ZoneMinutes(key % kKeyMinutesPerDay), line);
  }

  // Of the row last placed: its key in UTC, and whether its date and time
  // are rewritten, and to what.
  [[nodiscard]] auto key() const -> std::uint64_t { return key_; }
  [[nodiscard]] auto rewrites() const -> bool { return rewrites_; }
  [[nodiscard]] auto shown() const -> CandleTime { return time_at(shown_); }
  // The same as "YYYY.MM.DD,HH:MM" into kShownSize bytes at `out`, the dates
  // written once a day.
  static constexpr std::size_t kShownSize = 16;
  void write_shown(char* out) const {
    ZoneMinutes minutes = shown_;
    const std::size_t day = day_of(minutes);
    std::memcpy(out, date_texts_[day].data(), date_texts_[day].size());
    write_clock_text(out + date_texts_[day].size(), std::size_t(minutes));
  }
  // False when a date near the row's has no four-digit year (year 0 or 10000).
  [[nodiscard]] auto shown_fits() const -> bool { return dates_fit_; }
  // Whether the row's instant and, when rewritten, its shown time fall in
  // years 1 to 9999, which the output can hold. Offsets are under a day, so
  // only a row within days of either end is looked at closer.
  [[nodiscard]] auto in_years() const -> bool { return dates_fit_ || in_years_near_ends(); }

  // Whether the rows placed run newest first (found from the first two of
  // different times; oldest first until then).
  [[nodiscard]] auto newest_first() const -> bool { return direction_ < 0; }
  // Steps against the file's direction, one after another, that make it a
  // file that changes direction: more than a row or a few out of place, and
  // more than a shuffled file runs the other way by chance.
  static constexpr int kTurnSteps = 16;
  // The line of the last row before the rows first took kTurnSteps steps
  // against the file's direction; none while they have not.
  [[nodiscard]] auto turn() const -> const std::optional<std::uint64_t>& { return turn_; }

  // The reference way to the same answers, asking the zone for every row.
  static auto place_by_reference(const TimeZone& zone, const CandleTime& time, bool second_pass)
      -> std::optional<CandleTime>;

 private:
  static constexpr ZoneMinutes kDay = ZoneMinutes{24} * 60;
  // Dates from four days before the row's to four days after: offsets and
  // shifts together stay well within them.
  static constexpr int kDates = 9;

  // last_local_ before the first row.
  static constexpr ZoneMinutes kNoRow = -kNoTransition;

  void load_day(const CandleTime& time);
  // place's work once the row's day is loaded: `in_day` its minute of the day.
  [[gnu::always_inline]] auto place_in_day(ZoneMinutes in_day, std::uint64_t line) -> bool {
    const ZoneMinutes local = day_start_ + in_day;
    if (unique_.holds(local)) {
      offset_ = unique_.offset;
    } else if (!place_slow(local)) {
      return false;
    }
    // A step the file's way costs a multiplication; one against it, or any
    // while its way is not known, is looked at apart.
    if ((local - last_local_) * direction_ > 0) [[likely]] {
      against_ = 0;
    } else {
      note_step(local);
    }
    last_local_ = local;
    last_line_ = line;
    const ZoneMinutes instant_in_day = in_day - offset_ + shift_;
    key_ = key_at(instant_in_day);
    if (rewrites_) shown_ = output_offset(local - offset_ + shift_) + instant_in_day;
    return true;
  }
  auto place_slow(ZoneMinutes local) -> bool;
  void note_step(ZoneMinutes local);
  // The output's offset at `instant`.
  auto output_offset(ZoneMinutes instant) -> ZoneMinutes {
    return shown_span_.holds(instant) ? shown_span_.offset : output_offset_slow(instant);
  }
  auto output_offset_slow(ZoneMinutes instant) -> ZoneMinutes;
  // `minutes` after the start of the row's day (negative: before it).
  [[nodiscard]] auto key_at(ZoneMinutes minutes) const -> std::uint64_t {
    // Most rows fall on the day before, the day itself or the day after.
    if (minutes >= -kDay && minutes < 2 * kDay)
      return std::uint64_t(near_keys_[int(minutes >= 0) + int(minutes >= kDay)] + minutes);
    return key_far(minutes);
  }
  [[nodiscard]] auto key_far(ZoneMinutes minutes) const -> std::uint64_t;
  [[nodiscard]] auto in_years_near_ends() const -> bool;
  [[nodiscard]] auto time_at(ZoneMinutes minutes) const -> CandleTime;
  // The day of `minutes` after the start of the row's day, as an index of
  // dates_, and the minutes into it.
  static auto day_of(ZoneMinutes& minutes) -> std::size_t {
    std::size_t day = kDates / 2;
    while (minutes < 0) {
      minutes += kDay;
      --day;
    }
    while (minutes >= kDay) {
      minutes -= kDay;
      ++day;
    }
    return day;
  }

  OffsetCache input_;
  OffsetCache output_;
  ZoneMinutes shift_;
  bool rewrites_;
  // The row's day: its key, its start on the local line, and the dates
  // around it.
  std::uint64_t day_ = 0;
  ZoneMinutes day_start_ = 0;
  std::array<CandleTime, kDates> dates_{};
  std::array<std::array<char, 11>, kDates> date_texts_{};  // "YYYY.MM.DD,"
  // The keys of the day before, the day and the day after, less the minutes
  // from the start of the row's day to theirs.
  std::array<ZoneMinutes, 3> near_keys_{};
  bool dates_fit_ = true;
  // Local times shown once, with their offset: those of the span last placed
  // in, and those remembered around other days.
  OffsetRange unique_;
  DaySpans unique_spans_;
  // The output's offset over the span of the last instant shown, and
  // around other days.
  OffsetRange shown_span_;
  DaySpans shown_spans_;
  ZoneMinutes offset_ = 0;
  ZoneMinutes last_local_ = kNoRow;
  std::uint64_t last_line_ = 0;
  // The file's direction: 1 oldest first, -1 newest first, 0 not known yet.
  ZoneMinutes direction_ = 0;
  int against_ = 0;  // steps against it, one after another, up to the last row
  std::uint64_t against_after_ = 0;  // the line of the row before them
  std::optional<std::uint64_t> turn_;
  // Start of the fold the file has turned in: gone back in oldest first,
  // forward in newest first.
  ZoneMinutes turned_fold_ = kNoRow;
  std::uint64_t key_ = 0;
  ZoneMinutes shown_ = 0;  // after the start of the row's day, on the output's clock
};

}  // namespace talvorin
