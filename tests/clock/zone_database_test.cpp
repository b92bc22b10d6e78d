// Every zone of the system's time-zone database against another reading of
// the same files: Python's zoneinfo (zone_transitions.py) lists each zone's
// changes of offset from 2000 to 2040, and TimeZone's spans must end and
// begin at each, with the offsets on either side.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "clock/time_zone.h"
#include "merge/candle_time.h"

namespace talvorin {
namespace {

auto floor_div(std::int64_t value, std::int64_t by) -> std::int64_t {
  const std::int64_t quotient = value / by;
  return quotient * by > value ? quotient - 1 : quotient;
}

auto minute_text(ZoneMinutes minutes) -> std::string {
  const CandleTime t = time_from_minutes(minutes);
  char out[32];
  std::snprintf(out, sizeof out, "%04d.%02d.%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return out;
}

// What the command prints, or nothing when it cannot run.
auto output_of(const std::string& command) -> std::string {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pclose(pipe) != 0) out.clear();
  return out;
}

// One change of offset, in whole minutes as TimeZone counts them.
struct Change {
  ZoneMinutes at;
  ZoneMinutes before;
  ZoneMinutes after;
};

TEST(ZoneDatabase, EveryZoneHasZoneinfosOffsetsAndTransitionsFrom2000To2040) {
  if (std::system("/usr/bin/python3 -c 'import zoneinfo' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3 with zoneinfo is not installed (scripts/setup.sh installs it)";
  }
  const char* folder = std::getenv("TZDIR");
  const std::string database =
      folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
  const ZoneMinutes first = minutes_since_epoch({2000, 1, 1, 0, 0});
  const ZoneMinutes end = minutes_since_epoch({2041, 1, 1, 0, 0});
  const std::string listing =
      output_of("/usr/bin/python3 " TALVORIN_SOURCE_DIR "/tests/clock/zone_transitions.py '" +
                database + "' 2000 2041");
  ASSERT_FALSE(listing.empty()) << "zone_transitions.py failed";

  std::vector<std::string> wrong;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    std::int64_t start = 0;
    fields >> name >> start;
    std::vector<Change> changes;
    for (std::int64_t at, before, after; fields >> at >> before >> after;) {
      const Change change{-floor_div(-at, 60), floor_div(before, 60), floor_div(after, 60)};
      if (change.before != change.after) changes.push_back(change);
    }
    const auto zone = TimeZone::parse(name);
    if (!zone) {
      wrong.push_back(name + ": refused");
      continue;
    }
    const auto fault = [&](const std::string& what) { wrong.push_back(name + ": " + what); };
    if (zone->offset_at(first) != floor_div(start, 60)) fault("the offset of 2000.01.01 00:00");
    ZoneMinutes from = first;
    for (std::size_t i = 0; i <= changes.size(); ++i) {
      const ZoneMinutes until = i < changes.size() ? changes[i].at : end;
      const OffsetSpan span = zone->span_at(from);
      const std::string at = " at " + minute_text(from);
      if (i > 0 && (span.from != from || span.before != changes[i - 1].before ||
                    span.offset != changes[i - 1].after)) {
        fault("the span that starts" + at);
      }
      if (i < changes.size() && (span.until != until || span.after != changes[i].after ||
                                 zone->offset_at(until - 1) != changes[i].before)) {
        fault("the span that ends at " + minute_text(until));
      }
      if (i == changes.size() && span.until < end) fault("a change of offset after" + at);
      from = until;
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size()
                             << " faults, the first: " << (wrong.empty() ? "" : wrong.front());
}

}  // namespace
}  // namespace talvorin
