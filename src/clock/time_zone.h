// A clock that candle files may be written on: a zone of the system's
// time-zone database (/usr/share/zoneinfo, read through CCTZ), a fixed offset from UTC, or a zone
// with a fixed shift ("America/New_York+7", the common FX server clock). Times are whole minutes
// since 1970-01-01 00:00, an instant on UTC's line or a local time on the clock's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <cctz/time_zone.h>

#include "merge/candle_time.h"

namespace talvorin {

// Epoch minutes (candle_time.h), of UTC or of a local clock.
using ZoneMinutes = EpochMinutes;

// Beyond every instant a candle file can hold.
inline constexpr ZoneMinutes kNoTransition = ZoneMinutes{1} << 50;

// One stretch of time with one offset: [from, until) in instants, the offset
// (local minus UTC) in it, and the offsets of the stretches before and after.
struct OffsetSpan {
  ZoneMinutes from = -kNoTransition;
  ZoneMinutes until = kNoTransition;
  ZoneMinutes offset = 0;
  ZoneMinutes before = 0;
  ZoneMinutes after = 0;

  [[nodiscard]] auto holds(ZoneMinutes instant) const -> bool {
    return instant >= from && instant < until;
  }
  // Whether the local time shown at `instant` is shown at another instant as
  // well: the repeated hour when clocks go back.
  [[nodiscard]] auto repeats(ZoneMinutes instant) const -> bool {
    return (before > offset && instant < from + (before - offset)) ||
           (after < offset && instant >= until - (offset - after));
  }
};

// The instants that show one local time: none when the clock skips it (clocks
// go forward), two in a repeated hour (earlier first).
struct LocalInstants {
  int count = 0;
  ZoneMinutes first = 0;
  ZoneMinutes second = 0;
};

class TimeZone {
 public:
  // UTC.
  TimeZone();
  ~TimeZone();
  TimeZone(const TimeZone& other);
  auto operator=(const TimeZone& other) -> TimeZone&;
  TimeZone(TimeZone&& other) noexcept;
  auto operator=(TimeZone&& other) noexcept -> TimeZone&;

  // An IANA name ("Europe/Athens", "UTC"), a fixed offset as parse_utc_offset
  // takes it, or a name followed by a signed shift in hours or hours and
  // minutes ("America/New_York+7", "Asia/Tokyo-0030"); nothing for anything else.
  static auto parse(std::string_view text) -> std::optional<TimeZone>;

  // As given to parse; "UTC" for the default.
  [[nodiscard]] auto name() const -> const std::string& { return name_; }
  // The same clock: the same zone of the database (or none) and the same shift.
  [[nodiscard]] auto same_clock(const TimeZone& other) const -> bool;

  [[nodiscard]] auto span_at(ZoneMinutes instant) const -> OffsetSpan;
  [[nodiscard]] auto offset_at(ZoneMinutes instant) const -> ZoneMinutes {
    return span_at(instant).offset;
  }
  [[nodiscard]] auto instants_of(ZoneMinutes local) const -> LocalInstants;

 private:
  [[nodiscard]] auto zone_span_at(ZoneMinutes instant) const -> OffsetSpan;

  std::string name_ = "UTC";
  std::string zone_id_;  // the database's zone (a link's target); empty for a fixed offset
  cctz::time_zone zone_;  // that zone; unused for a fixed offset
  ZoneMinutes shift_ = 0;  // added to the zone's offset
  // From here on the zone's transitions repeat every 400 years (its last
  // rule), and are found 400 years earlier; kNoTransition for a zone whose
  // last transition is a last change.
  ZoneMinutes repeats_from_ = kNoTransition;
};

// A zone's offset at instants that mostly move forward a little at a time:
// remembered over the span between two transitions, so that the database is
// asked once per span, not per instant. Holds its own copy of the zone, so
// each thread may have its own.
class OffsetCache {
 public:
  explicit OffsetCache(TimeZone zone) : zone_(std::move(zone)) {}

  auto offset_at(ZoneMinutes instant) -> ZoneMinutes {
    if (!span_.holds(instant)) span_ = zone_.span_at(instant);
    return span_.offset;
  }
  // The span of the last offset_at.
  [[nodiscard]] auto span() const -> const OffsetSpan& { return span_; }
  [[nodiscard]] auto zone() const -> const TimeZone& { return zone_; }

 private:
  TimeZone zone_;
  OffsetSpan span_{0, 0, 0, 0, 0};  // holds nothing until asked
};

// An offset from UTC: a sign and hours, optionally minutes, with or without a
// colon ("+03:00", "-5", "+0530", "-03:30"), or "0"; at most 14 hours.
auto parse_utc_offset(std::string_view text) -> std::optional<ZoneMinutes>;
// The offset as "+03:00" or "-05:30".
auto utc_offset_text(ZoneMinutes offset) -> std::string;

}  // namespace talvorin
