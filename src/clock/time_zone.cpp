// See time_zone.h. The zones and their transitions are ICU's; nothing here
// knows a rule of daylight saving.
#include "clock/time_zone.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>

#include <cstdio>

namespace talvorin {

namespace {

constexpr double kMillisPerMinute = 60'000.0;

auto floor_minutes(double millis) -> ZoneMinutes {
  const auto minutes = static_cast<ZoneMinutes>(millis / kMillisPerMinute);
  return static_cast<double>(minutes) * kMillisPerMinute > millis ? minutes - 1 : minutes;
}

// The first whole minute at or after `millis`: a transition at a fraction of
// a minute (local mean time, before 1920 or so) applies from the next minute
// on, so a span's bounds hold exactly the minutes that have its offset.
auto ceil_minutes(double millis) -> ZoneMinutes {
  const ZoneMinutes minutes = floor_minutes(millis);
  return static_cast<double>(minutes) * kMillisPerMinute < millis ? minutes + 1 : minutes;
}

auto rule_offset(const icu::TimeZoneRule* rule) -> ZoneMinutes {
  return floor_minutes(double(rule->getRawOffset()) + double(rule->getDSTSavings()));
}

auto two_digits(std::string_view text) -> std::optional<int> {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The database's zone named `name` and its canonical name; null when the
// database does not know it (ICU's custom "GMT+5" names included).
auto database_zone(std::string_view name, std::string& canonical)
    -> std::unique_ptr<icu::BasicTimeZone> {
  if (name.empty()) return nullptr;
  const icu::UnicodeString id =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString canonical_id;
  UBool system = 0;
  icu::TimeZone::getCanonicalID(id, canonical_id, system, status);
  if (U_FAILURE(status) || !system) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get());
  if (basic == nullptr) return nullptr;
  (void)zone.release();  // now owned as `basic`
  canonical.clear();
  canonical_id.toUTF8String(canonical);
  return std::unique_ptr<icu::BasicTimeZone>(basic);
}

}  // namespace

TimeZone::TimeZone() = default;
TimeZone::~TimeZone() = default;
TimeZone::TimeZone(TimeZone&&) noexcept = default;
auto TimeZone::operator=(TimeZone&&) noexcept -> TimeZone& = default;

TimeZone::TimeZone(const TimeZone& other)
    : name_(other.name_),
      zone_id_(other.zone_id_),
      zone_(other.zone_ ? other.zone_->clone() : nullptr),
      shift_(other.shift_) {}

auto TimeZone::operator=(const TimeZone& other) -> TimeZone& {
  if (this != &other) *this = TimeZone(other);
  return *this;
}

auto TimeZone::parse(std::string_view text) -> std::optional<TimeZone> {
  TimeZone result;
  result.name_ = text;
  if (const auto fixed = parse_utc_offset(text)) {
    result.shift_ = *fixed;
    return result;
  }
  std::string_view name = text;
  result.zone_ = database_zone(name, result.zone_id_);
  if (!result.zone_) {
    const std::size_t sign = text.find_last_of("+-");
    if (sign == std::string_view::npos || sign == 0) return std::nullopt;
    const auto shift = parse_utc_offset(text.substr(sign));
    if (!shift) return std::nullopt;
    name = text.substr(0, sign);
    result.zone_ = database_zone(name, result.zone_id_);
    if (!result.zone_) return std::nullopt;
    result.shift_ = *shift;
  }
  // A zone that never changes its offset ("UTC", "Etc/GMT-3") is that offset.
  icu::TimeZoneTransition transition;
  if (!result.zone_->getNextTransition(-1e18, 0, transition)) {
    result.shift_ += floor_minutes(result.zone_->getRawOffset());
    result.zone_.reset();
    result.zone_id_.clear();
  }
  return result;
}

auto TimeZone::same_clock(const TimeZone& other) const -> bool {
  return zone_id_ == other.zone_id_ && shift_ == other.shift_;
}

auto TimeZone::span_at(ZoneMinutes instant) const -> OffsetSpan {
  OffsetSpan span;
  span.offset = span.before = span.after = shift_;
  if (!zone_) return span;
  const double millis = double(instant) * kMillisPerMinute;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  zone_->getOffset(millis, 0, raw, dst, status);
  if (U_FAILURE(status)) return span;
  span.offset = span.before = span.after = floor_minutes(double(raw) + double(dst)) + shift_;
  icu::TimeZoneTransition transition;
  if (zone_->getPreviousTransition(millis, 1, transition)) {
    span.from = ceil_minutes(transition.getTime());
    span.before = rule_offset(transition.getFrom()) + shift_;
  }
  if (zone_->getNextTransition(millis, 0, transition)) {
    span.until = ceil_minutes(transition.getTime());
    span.after = rule_offset(transition.getTo()) + shift_;
  }
  return span;
}

// The offsets a day either side of `local` (read as an instant) are the only
// ones that can show it: zones change their offset by less than a day, and
// not twice within two days.
auto TimeZone::instants_of(ZoneMinutes local) const -> LocalInstants {
  constexpr ZoneMinutes kDay = ZoneMinutes{24} * 60;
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
