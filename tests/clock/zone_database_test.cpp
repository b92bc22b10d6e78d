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

// One line of zone_transitions.py: a zone's offset at the first instant and
// its changes of offset after it.
struct Listed {
  std::string name;
  ZoneMinutes start = 0;
  std::vector<Change> changes;
};

auto listed_of(const std::string& line) -> Listed {
  Listed zone;
  std::istringstream fields(line);
  std::int64_t start = 0;
  fields >> zone.name >> start;
  zone.start = floor_div(start, 60);
  for (std::int64_t at = 0, before = 0, after = 0; fields >> at >> before >> after;) {
    const Change change{-floor_div(-at, 60), floor_div(before, 60), floor_div(after, 60)};
    if (change.before != change.after) zone.changes.push_back(change);
  }
  return zone;
}

// Where TimeZone's spans from `first` to `end` differ from the listing.
auto faults_of(const Listed& listed, ZoneMinutes first, ZoneMinutes end)
    -> std::vector<std::string> {
  std::vector<std::string> faults;
  const auto zone = TimeZone::parse(listed.name);
  if (!zone) return {"refused"};
  if (zone->offset_at(first) != listed.start) faults.emplace_back("the offset at the start");
  const std::vector<Change>& changes = listed.changes;
  ZoneMinutes from = first;
  for (std::size_t i = 0; i <= changes.size(); ++i) {
    const ZoneMinutes until = i < changes.size() ? changes[i].at : end;
    const OffsetSpan span = zone->span_at(from);
    if (i > 0 && (span.from != from || span.before != changes[i - 1].before ||
                  span.offset != changes[i - 1].after)) {
      faults.push_back("the span that starts at " + minute_text(from));
    }
    if (i < changes.size() && (span.until != until || span.after != changes[i].after ||
                               zone->offset_at(until - 1) != changes[i].before)) {
      faults.push_back("the span that ends at " + minute_text(until));
    }
    if (i == changes.size() && span.until < end) {
      faults.push_back("a change of offset after " + minute_text(from));
    }
    from = until;
  }
  return faults;
}

TEST(ZoneDatabase, EveryZoneHasZoneinfosOffsetsAndTransitionsFrom2000To2040) {
  if (std::system("/usr/bin/python3 -c 'import zoneinfo' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3 with zoneinfo is not installed (scripts/setup.sh installs it)";
  }
  const char* folder = std::getenv("TZDIR");
  const std::string database =
      folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
  std::string command =
      "/usr/bin/python3 " TALVORIN_SOURCE_DIR "/tests/clock/zone_transitions.py '";
  command += database;
  command += "' 2000 2041";
  const std::string listing = output_of(command);
  ASSERT_FALSE(listing.empty()) << "zone_transitions.py failed";

  const ZoneMinutes first = minutes_since_epoch({2000, 1, 1, 0, 0});
  const ZoneMinutes end = minutes_since_epoch({2041, 1, 1, 0, 0});
  std::vector<std::string> wrong;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const Listed listed = listed_of(line);
    for (const std::string& fault : faults_of(listed, first, end)) {
      wrong.push_back(listed.name + ": " + fault);
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size()
                             << " faults, the first: " << (wrong.empty() ? "" : wrong.front());
}

}  // namespace
}  // namespace talvorin
