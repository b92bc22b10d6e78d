// See time_zone.h. The zones, their names and their transitions are the
// system database's (tzdata.zi lists the names, CCTZ reads the zone files);
// nothing here knows a rule of daylight saving.
#include "clock/time_zone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace talvorin {

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

constexpr ZoneMinutes kMinutesPerDay = ZoneMinutes{24} * 60;
// The Gregorian calendar repeats every 400 years, and so does a zone's last
// rule: 146,097 days.
constexpr ZoneMinutes kCycle = 146'097 * kMinutesPerDay;
// A zone whose transitions run on past this year has had its last rule
// written out by CCTZ (for 400 years); the database's own stop by 2100.
constexpr int kRuleWrittenOutAfter = 2300;
// Far enough from kNoTransition that the seconds never overflow.
constexpr ZoneMinutes kFarthest = kNoTransition / 2;
// No zone changes its offset this many times without changing the minutes.
constexpr int kSameMinuteTransitions = 16;

auto floor_div(std::int64_t value, std::int64_t by) -> std::int64_t {
  const std::int64_t quotient = value / by;
  return quotient * by > value ? quotient - 1 : quotient;
}

// An offset in seconds as whole minutes, rounded down (local mean time has
// seconds: Amsterdam's +00:19:32 is +00:19).
auto offset_minutes(std::int64_t seconds) -> ZoneMinutes { return floor_div(seconds, 60); }

// The first whole minute at or after `seconds`: a transition at a fraction of
// a minute (local mean time, before 1920 or so) applies from the next minute
// on, so a span's bounds hold exactly the minutes that have its offset.
auto ceil_minutes(std::int64_t seconds) -> ZoneMinutes { return -floor_div(-seconds, 60); }

auto unix_seconds(const cctz::civil_second& civil) -> std::int64_t {
  return civil - cctz::civil_second(1970, 1, 1, 0, 0, 0);
}

auto seconds_of(ZoneMinutes minutes) -> Seconds { return Seconds(cctz::seconds(minutes * 60)); }

auto two_digits(std::string_view text) -> std::optional<int> {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The folder CCTZ reads the zone files from.
auto database_folder() -> std::string {
  const char* folder = std::getenv("TZDIR");  // NOLINT(concurrency-mt-unsafe): read, never set
  return folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
}

// Every name of the database and the zone it names: a zone ("Z" lines of
// tzdata.zi) itself, a link ("L" lines) its target. Only these names reach
// CCTZ, which would also open any path, "posixrules" or "Fixed/UTC+03".
auto read_database_names() -> std::unordered_map<std::string, std::string> {
  std::unordered_map<std::string, std::string> zones;
  std::unordered_map<std::string, std::string> links;
  std::ifstream file(database_folder() + "/tzdata.zi");
  std::string line;
  while (std::getline(file, line)) {
    if (line.size() < 2 || line[1] != ' ' || (line[0] != 'Z' && line[0] != 'L')) continue;
    std::istringstream fields(line.substr(2));
    std::string first;
    std::string second;
    fields >> first >> second;
    if (line[0] == 'Z' && !first.empty()) {
      zones.emplace(first, first);
    } else if (line[0] == 'L' && !second.empty()) {
      links.emplace(second, first);
    }
  }
  // A link may name another link; follow it to the zone.
  for (auto& [name, target] : links) {
    for (int step = 0; step < 8 && !zones.contains(target); ++step) {
      const auto next = links.find(target);
      if (next == links.end()) break;
      target = next->second;
    }
    if (zones.contains(target)) zones.emplace(name, target);
  }
  return zones;
}

// The zone the database calls `name`, or nothing.
auto database_zone(std::string_view name) -> const std::string* {
  static const auto names = read_database_names();
  const auto found = names.find(std::string(name));
  return found == names.end() ? nullptr : &found->second;
}

}  // namespace

TimeZone::TimeZone() = default;
TimeZone::~TimeZone() = default;
TimeZone::TimeZone(TimeZone&&) noexcept = default;
auto TimeZone::operator=(TimeZone&&) noexcept -> TimeZone& = default;
TimeZone::TimeZone(const TimeZone& other) = default;
auto TimeZone::operator=(const TimeZone& other) -> TimeZone& = default;

auto TimeZone::parse(std::string_view text) -> std::optional<TimeZone> {
  TimeZone result;
  result.name_ = text;
  if (const auto fixed = parse_utc_offset(text)) {
    result.shift_ = *fixed;
    return result;
  }
  const std::string* zone = database_zone(text);
  if (zone == nullptr) {
    const std::size_t sign = text.find_last_of("+-");
    if (sign == std::string_view::npos || sign == 0) return std::nullopt;
    const auto shift = parse_utc_offset(text.substr(sign));
    if (!shift) return std::nullopt;
    zone = database_zone(text.substr(0, sign));
    if (zone == nullptr) return std::nullopt;
    result.shift_ = *shift;
  }
  if (!cctz::load_time_zone(*zone, &result.zone_)) return std::nullopt;
  result.zone_id_ = *zone;
  const OffsetSpan always = result.zone_span_at(0);
  if (always.from == -kNoTransition && always.until == kNoTransition) {
    // A zone that never changes its offset ("UTC", "Etc/GMT-3") is that offset.
    result.shift_ += always.offset;
    result.zone_id_.clear();
    result.zone_ = cctz::time_zone();
    return result;
  }
  cctz::time_zone::civil_transition last;
  if (result.zone_.prev_transition(Seconds::max(), &last) &&
      last.to.year() > kRuleWrittenOutAfter) {
    // A year short of the end, so that a span there still finds its end.
    result.repeats_from_ = ceil_minutes(unix_seconds(last.from)) - 366 * kMinutesPerDay;
  }
  return result;
}

auto TimeZone::same_clock(const TimeZone& other) const -> bool {
  return zone_id_ == other.zone_id_ && shift_ == other.shift_;
}

auto TimeZone::span_at(ZoneMinutes instant) const -> OffsetSpan {
  OffsetSpan span;
  span.offset = span.before = span.after = shift_;
  if (zone_id_.empty()) return span;
  instant = std::max(-kFarthest, std::min(instant, kFarthest));
  ZoneMinutes moved = 0;
  if (instant >= repeats_from_) moved = ((instant - repeats_from_) / kCycle + 1) * kCycle;
  span = zone_span_at(instant - moved);
  span.offset += shift_;
  span.before += shift_;
  span.after += shift_;
  if (span.from != -kNoTransition) span.from += moved;
  if (span.until != kNoTransition) span.until += moved;
  return span;
}

// The zone's own span (no shift) around `instant`. CCTZ gives each
// transition as the local times on either side of it, whose difference is
// the change of offset; transitions that keep the offset's minutes (a new
// abbreviation, seconds of local mean time) are walked over.
auto TimeZone::zone_span_at(ZoneMinutes instant) const -> OffsetSpan {
  const Seconds at = seconds_of(instant);
  const std::int64_t offset = zone_.lookup(at).offset;
  OffsetSpan span;
  span.offset = span.before = span.after = offset_minutes(offset);
  cctz::time_zone::civil_transition change;

  std::int64_t later = offset;  // the offset after the transition looked at
  Seconds before = at + cctz::seconds(1);
  for (int step = 0; step < kSameMinuteTransitions; ++step) {
    if (!zone_.prev_transition(before, &change)) {
      span.from = -kNoTransition;
      span.before = span.offset;
      break;
    }
    const std::int64_t time = unix_seconds(change.to) - later;
    const std::int64_t earlier = later - (change.to - change.from);
    span.from = ceil_minutes(time);
    span.before = offset_minutes(earlier);
    if (span.before != span.offset) break;
    later = earlier;
    before = Seconds(cctz::seconds(time));
  }

  std::int64_t earlier = offset;  // the offset before the transition looked at
  Seconds after = at;
  for (int step = 0; step < kSameMinuteTransitions; ++step) {
    if (!zone_.next_transition(after, &change)) {
      span.until = kNoTransition;
      span.after = span.offset;
      break;
    }
    const std::int64_t time = unix_seconds(change.from) - earlier;
    later = earlier + (change.to - change.from);
    span.until = ceil_minutes(time);
    span.after = offset_minutes(later);
    if (span.after != span.offset) break;
    earlier = later;
    after = Seconds(cctz::seconds(time));
  }
  return span;
}

// The offsets a day either side of `local` (read as an instant) are the only
// ones that can show it: zones change their offset by less than a day, and
// not twice within two days.
auto TimeZone::instants_of(ZoneMinutes local) const -> LocalInstants {
  constexpr ZoneMinutes kDay = kMinutesPerDay;
  LocalInstants found;
  for (const ZoneMinutes offset : {offset_at(local - kDay), offset_at(local + kDay)}) {
    const ZoneMinutes instant = local - offset;
    if (offset_at(instant) != offset) continue;
    if (found.count == 1 && found.first == instant) continue;
    if (found.count == 0) {
      found.first = instant;
    } else if (instant < found.first) {
      found.second = found.first;
      found.first = instant;
    } else {
      found.second = instant;
    }
    ++found.count;
  }
  return found;
}
auto parse_utc_offset(std::string_view text) -> std::optional<ZoneMinutes> {
  if (text == "0") return 0;
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  std::string_view hours = text;
  std::string_view minutes;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    hours = text.substr(0, colon);
    minutes = text.substr(colon + 1);
    if (minutes.size() != 2) return std::nullopt;
  } else if (text.size() == 4) {
    hours = text.substr(0, 2);
    minutes = text.substr(2);
  }
  const auto h = two_digits(hours);
  const auto m = minutes.empty() ? std::optional<int>(0) : two_digits(minutes);
  if (!h || !m || *m >= 60 || *h * 60 + *m > 14 * 60) return std::nullopt;
  return sign * ZoneMinutes(*h * 60 + *m);
}

auto utc_offset_text(ZoneMinutes offset) -> std::string {
  const ZoneMinutes size = offset < 0 ? -offset : offset;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', int(size / 60),
                int(size % 60));
  return text;
}

}  // namespace talvorin
