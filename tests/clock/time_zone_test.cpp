// Clocks from the time-zone database: names, offsets and shifts, local times
// across transitions, and an input's clock against the reference per-row answer.
#include "clock/time_zone.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clock/input_clock.h"
#include "merge/candle_time.h"

namespace talvorin {
namespace {

// A name that does not parse is recorded as a failure, yet the test goes on with a default
// TimeZone, so no caller ever reads an empty optional. The default is the clock the tests below
// use as UTC.
auto zone(const char* name) -> TimeZone {
  auto parsed = TimeZone::parse(name);
  EXPECT_TRUE(parsed) << name;
  return parsed.value_or(TimeZone());
}

// Every field is padded with zeros to a fixed width, so times can be compared as plain strings:
// 2024-03-31 at 0:59 gives "2024.03.31 00:59", 16 characters, which fits the buffer with its end
// mark.
auto text(const CandleTime& t) -> std::string {
  char out[32];
  std::snprintf(out, sizeof out, "%04d.%02d.%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return out;
}

TEST(TimeZone, ParsesNamesOffsetsAndShifts) {
  struct Case {
    const char* text;
    bool known;
  };
  // A sign does not by itself start a shift: the hyphens of America/Port-au-Prince and the +5 of
  // Etc/GMT+5 belong to names of the database. A shift must have digits and stay in range, so a
  // bare "+" and "+15" are refused. Case counts as well, as Europe/athens shows.
  const Case cases[] = {
      {"Europe/Athens", true},
      {"America/New_York", true},
      {"UTC", true},
      {"America/New_York+7", true},
      {"Asia/Kolkata-0030", true},
      {"America/Port-au-Prince", true},
      {"Etc/GMT+5", true},
      {"+02:00", true},
      {"-5", true},
      {"+0530", true},
      {"0", true},
      {"Mars/Olympus", false},
      {"Europe/athens", false},
      {"Mars+5", false},
      {"", false},
      {"America/New_York+15", false},
      {"America/New_York+", false},
      {"+7", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TimeZone::parse(c.text).has_value(), c.known) << c.text;
}

// Equality is about what the clock shows, not how it is spelled. Etc/GMT-3 has the sign of POSIX,
// the reverse of the usual one, and so is three hours ahead of UTC, like +03:00. Athens and +02:00
// agree in winter only, which is not enough.
TEST(TimeZone, SameClockComparesTheZoneAndTheShift) {
  EXPECT_TRUE(zone("UTC").same_clock(zone("+00:00")));
  EXPECT_TRUE(zone("Etc/GMT-3").same_clock(zone("+03:00")));
  EXPECT_TRUE(zone("Asia/Calcutta").same_clock(zone("Asia/Kolkata")));
  EXPECT_FALSE(zone("Europe/Athens").same_clock(zone("+02:00")));
  EXPECT_FALSE(zone("America/New_York").same_clock(zone("America/New_York+7")));
}

// Local times on each side of the transitions of 2024, as instants in UTC;
// "skipped" where the clock jumps over the time.
TEST(TimeZone, LocalTimesAcrossTransitions) {
  struct Case {
    const char* zone;
    CandleTime local;
    // Chooses between the two instants of a local time that is shown twice. Where the time has a
    // single instant it changes nothing: Athens 04:00 on 27 October is 02:00 UTC although the case
    // asks for the second pass.
    bool second_pass;
    const char* utc;
  };
  // Athens 03:30 on 27 October is 00:30 UTC at +3 on the first pass and 01:30 at +2 on the second.
  // Lord Howe goes back by half an hour only, from +11:00 to +10:30, so its two instants for 01:45
  // are 14:45 and 15:15 UTC. A shift adds to the zone's offset, summer time included: New York + 7
  // h is +3 in July and +2 in January.
  const Case cases[] = {
      {"UTC", {2024, 3, 31, 3, 30}, false, "2024.03.31 03:30"},
      {"Europe/Athens", {2024, 3, 31, 2, 59}, false, "2024.03.31 00:59"},
      {"Europe/Athens", {2024, 3, 31, 3, 0}, false, "skipped"},
      {"Europe/Athens", {2024, 3, 31, 3, 59}, false, "skipped"},
      {"Europe/Athens", {2024, 3, 31, 4, 0}, false, "2024.03.31 01:00"},
      {"Europe/Athens", {2024, 10, 27, 3, 30}, false, "2024.10.27 00:30"},
      {"Europe/Athens", {2024, 10, 27, 3, 30}, true, "2024.10.27 01:30"},
      {"Europe/Athens", {2024, 10, 27, 4, 0}, true, "2024.10.27 02:00"},
      {"America/New_York", {2024, 3, 10, 2, 30}, false, "skipped"},
      {"America/New_York", {2024, 3, 10, 3, 0}, false, "2024.03.10 07:00"},
      {"America/New_York", {2024, 11, 3, 1, 30}, false, "2024.11.03 05:30"},
      {"America/New_York", {2024, 11, 3, 1, 30}, true, "2024.11.03 06:30"},
      {"Asia/Kolkata", {2024, 1, 1, 0, 10}, false, "2023.12.31 18:40"},
      {"Australia/Lord_Howe", {2024, 4, 7, 1, 45}, false, "2024.04.06 14:45"},
      {"Australia/Lord_Howe", {2024, 4, 7, 1, 45}, true, "2024.04.06 15:15"},
      {"America/New_York+7", {2024, 7, 1, 0, 0}, false, "2024.06.30 21:00"},
      {"America/New_York+7", {2024, 1, 2, 0, 0}, false, "2024.01.01 22:00"},
      {"+0530", {2024, 1, 1, 0, 10}, false, "2023.12.31 18:40"},
  };
  for (const Case& c : cases) {
    const auto utc = InputClock::place_by_reference(zone(c.zone), c.local, c.second_pass);
    // The conditional yields a std::string on both sides, so the comparison with the expected C
    // string is by content and not by pointer.
    EXPECT_EQ(utc ? text(*utc) : "skipped", c.utc) << c.zone << " " << text(c.local);
  }
}

// Zones whose rules changed after 2022 convert as the system's database has
// them now (ICU's built-in rules were older), zones the database added are
// known, and a zone's last rule holds as far ahead as a file can go.
TEST(TimeZone, ConvertsAsTheSystemsDatabase) {
  struct Case {
    const char* name;
    const char* zone;
    CandleTime local;
    const char* utc;
  };
  // These answers come from the installed database, so they hold only where it is recent enough to
  // know the zones and rules listed. The last case adds the shift to the new rules: -6 + 7 is +1,
  // so noon is 11:00 UTC.
  const Case cases[] = {
      {"Egypt's daylight saving again from 2023",
       "Africa/Cairo",
       {2024, 7, 1, 12, 0},
       "2024.07.01 09:00"},
      {"Mexico without daylight saving from 2023",
       "America/Mexico_City",
       {2024, 7, 1, 12, 0},
       "2024.07.01 18:00"},
      {"Monterrey as Mexico City", "America/Monterrey", {2024, 7, 1, 12, 0}, "2024.07.01 18:00"},
      {"Merida as Mexico City", "America/Merida", {2024, 7, 1, 12, 0}, "2024.07.01 18:00"},
      {"Mazatlan at -07:00 all year", "America/Mazatlan", {2024, 7, 1, 12, 0}, "2024.07.01 19:00"},
      {"Ciudad Juarez, added in 2022",
       "America/Ciudad_Juarez",
       {2024, 7, 1, 12, 0},
       "2024.07.01 18:00"},
      {"Coyhaique, added in 2025, Chile's winter",
       "America/Coyhaique",
       {2024, 7, 1, 12, 0},
       "2024.07.01 16:00"},
      {"Coyhaique at -03:00 from 2025",
       "America/Coyhaique",
       {2025, 7, 1, 12, 0},
       "2025.07.01 15:00"},
      {"Casablanca in Ramadan 2024", "Africa/Casablanca", {2024, 3, 20, 12, 0}, "2024.03.20 12:00"},
      {"Casablanca after Ramadan 2023",
       "Africa/Casablanca",
       {2023, 4, 25, 12, 0},
       "2023.04.25 11:00"},
      {"Casablanca after Ramadan 2024",
       "Africa/Casablanca",
       {2024, 5, 1, 12, 0},
       "2024.05.01 11:00"},
      {"Nuuk at -02:00 from 2023", "America/Nuuk", {2024, 1, 15, 12, 0}, "2024.01.15 14:00"},
      {"Paraguay at -03:00 all year from 2024",
       "America/Asuncion",
       {2025, 7, 1, 12, 0},
       "2025.07.01 15:00"},
      {"Kazakhstan at +05:00 from March 2024",
       "Asia/Almaty",
       {2024, 7, 1, 12, 0},
       "2024.07.01 07:00"},
      {"Gaza's summer time of 2023", "Asia/Gaza", {2023, 3, 26, 12, 0}, "2023.03.26 10:00"},
      {"Fiji without daylight saving in 2023",
       "Pacific/Fiji",
       {2023, 1, 2, 12, 0},
       "2023.01.02 00:00"},
      {"Iran in November 1978", "Asia/Tehran", {1978, 11, 11, 12, 0}, "1978.11.11 08:30"},
      {"New York's rule in 2600", "America/New_York", {2600, 7, 1, 12, 0}, "2600.07.01 16:00"},
      {"New York's rule in 9999", "America/New_York", {9999, 1, 15, 12, 0}, "9999.01.15 17:00"},
      {"a shift on a new zone", "America/Ciudad_Juarez+7", {2024, 7, 1, 12, 0}, "2024.07.01 11:00"},
  };
  for (const Case& c : cases) {
    // All the cases are at noon, away from the hours at which clocks are switched, so it does not
    // matter which pass is asked for.
    const auto utc = InputClock::place_by_reference(zone(c.zone), c.local, false);
    EXPECT_EQ(utc ? text(*utc) : "skipped", c.utc) << c.name;
  }
}

// Only names of the database: no paths, no files of its folder that are no
// zone, no forms CCTZ reads on its own.
TEST(TimeZone, RefusesWhatIsNoNameOfTheDatabase) {
  struct Case {
    const char* name;
    // A std::string and not a C string, because two cases hold a NUL that must reach the parser.
    std::string text;
  };
  // The lengths given with the NUL cases count the NUL itself: "Europe/Athens" is 13 characters,
  // so 14 keeps it. Without the length the string would end before it and become a valid name. The
  // path with "+3" checks that a good shift does not let a bad name through.
  const Case cases[] = {
      {"a path out of the folder", "../etc/passwd"},
      {"a path out of the folder, shifted", "../../etc/passwd+3"},
      {"a path out of a zone", "Europe/../Europe/Athens"},
      {"an absolute path", "/usr/share/zoneinfo/Europe/Athens"},
      {"the folder's default rules", "posixrules"},
      {"the machine's own zone", "localtime"},
      {"a file of the folder", "tzdata.zi"},
      {"a table of the folder", "zone1970.tab"},
      {"the folder of POSIX files", "posix/Europe/Athens"},
      {"the folder of leap-second files", "right/Europe/Athens"},
      {"CCTZ's fixed offsets", "Fixed/UTC+03:00:00"},
      {"a file: prefix", "file:Europe/Athens"},
      {"a folder of zones", "Europe"},
      {"a slash at the end", "Europe/Athens/"},
      {"two slashes", "Europe//Athens"},
      {"another case", "EUROPE/ATHENS"},
      {"ICU's own abbreviation, not the database's", "PST"},
      {"ICU's own abbreviation of three zones", "IST"},
      {"ICU's own old name", "SystemV/EST5"},
      {"a name the database dropped", "US/Pacific-New"},
      {"empty", ""},
      {"a shift alone on nothing", "+3+3"},
      {"a NUL in the name", std::string("Europe/Athens\0", 14)},
      {"a NUL after the name", std::string("UTC\0", 4)},
  };
  // The message shows the case's name, as the text may be empty or hold a NUL.
  for (const Case& c : cases) EXPECT_FALSE(TimeZone::parse(c.text).has_value()) << c.name;
}

// Walking a zone's spans one after another reaches every transition: each
// span holds the instant asked for and keeps one offset from its start to its
// end, also where the offset changed at a fraction of a minute (local mean
// time: Athens until 1916, Amsterdam until 1937, Monrovia until 1972).
TEST(TimeZone, SpansFollowOneAnotherAcrossEveryTransition) {
  const ZoneMinutes start = minutes_since_epoch({1850, 1, 1, 0, 0});
  const ZoneMinutes end = minutes_since_epoch({1990, 1, 1, 0, 0});
  for (const char* name : {"Europe/Athens", "Europe/Amsterdam", "Africa/Monrovia",
                           "America/New_York", "Asia/Kolkata", "+05:30"}) {
    const TimeZone clock = zone(name);
    // Bounds the walk, so that spans which never reach the end date fail the test instead of
    // running on.
    int spans = 0;
    for (ZoneMinutes at = start; at < end && spans < 1000; ++spans) {
      const OffsetSpan span = clock.span_at(at);
      // Fatal, unlike the checks after it: if the span does not hold the instant asked for, its
      // end is no sound place to go on from.
      ASSERT_TRUE(span.holds(at)) << name << " at " << text(time_from_minutes(at));
      // A span with no transition before it has -kNoTransition as its start, which is a marker and
      // not a time to look up, so the offset is asked for at the current instant instead.
      EXPECT_EQ(clock.offset_at(span.from == -kNoTransition ? at : span.from), span.offset)
          << name << " from " << text(time_from_minutes(span.from));
      // Must come before the lines below, which use the end as a real time. A fixed offset such as
      // +05:30 has no transition and leaves here on its first span.
      if (span.until == kNoTransition) break;
      // The end is exclusive: the minute before it still has this span's offset. Where the change
      // fell within a minute, this also makes span_at and offset_at agree on which minute is the
      // first of the new offset.
      EXPECT_EQ(clock.offset_at(span.until - 1), span.offset)
          << name << " until " << text(time_from_minutes(span.until));
      at = span.until;
    }
    EXPECT_LT(spans, 1000) << name;
  }
}

// An input read in file order: keys are those of the instants, the repeated
// hour's second pass starts where the file's time goes back, and a skipped
// time is no row.
TEST(InputClock, FileOrderAcrossTheAutumnAndSpringSwitches) {
  struct Case {
    const char* name;
    const char* zone;
    std::vector<CandleTime> rows;
    // One entry for each row, "skipped" included, so the two lists stay in step.
    std::vector<std::string> utc;
  };
  // In the first case 03:59 is followed by 03:00; that step back starts the second pass, so the
  // instants go on from 00:59 to 01:00 UTC. In the second nothing goes back, so 01:30 is taken on
  // the first pass, at -4, as 05:30 UTC.
  const Case cases[] = {
      {"autumn, the repeated hour twice",
       "Europe/Athens",
       {{2024, 10, 27, 2, 59},
        {2024, 10, 27, 3, 0},
        {2024, 10, 27, 3, 59},
        {2024, 10, 27, 3, 0},
        {2024, 10, 27, 3, 59},
        {2024, 10, 27, 4, 0}},
       {"2024.10.26 23:59", "2024.10.27 00:00", "2024.10.27 00:59", "2024.10.27 01:00",
        "2024.10.27 01:59", "2024.10.27 02:00"}},
      {"autumn, the repeated hour once",
       "America/New_York",
       {{2024, 11, 3, 0, 59}, {2024, 11, 3, 1, 30}, {2024, 11, 3, 2, 0}},
       {"2024.11.03 04:59", "2024.11.03 05:30", "2024.11.03 07:00"}},
      {"spring",
       "Europe/Athens",
       {{2024, 3, 31, 2, 59}, {2024, 3, 31, 3, 30}, {2024, 3, 31, 4, 0}},
       {"2024.03.31 00:59", "skipped", "2024.03.31 01:00"}},
      {"a fixed shift across midnight",
       "America/New_York+7",
       {{2024, 12, 31, 23, 59}, {2025, 1, 1, 0, 0}, {2025, 1, 1, 7, 0}},
       {"2024.12.31 21:59", "2024.12.31 22:00", "2025.01.01 05:00"}},
  };
  for (const Case& c : cases) {
    const TimeZone clock = zone(c.zone);
    const TimeZone utc;
    // A new clock for each case, as it remembers the rows before: the pass of a repeated hour
    // depends on them. All rows of the case must go through this one object, in file order.
    InputClock placed(clock, &utc);
    std::vector<std::string> got;
    for (const CandleTime& row : c.rows) {
      // A row that is refused has no instant of its own, so the key and the shown time are read
      // only after place has succeeded.
      if (!placed.place(row)) {
        got.emplace_back("skipped");
        continue;
      }
      // The key stands for the instant and shown() for the output's clock. They name the same time
      // here only because the output is on UTC.
      EXPECT_EQ(time_of_key(placed.key()), placed.shown()) << c.name;
      got.push_back(text(placed.shown()));
    }
    EXPECT_EQ(got, c.utc) << c.name;
  }
}

// The remembered days and spans give the zone's own answers: every 37th
// minute of two years, forwards, in zones with and without daylight saving.
TEST(InputClock, AgreesWithThePlainAnswerOverTwoYears) {
  const TimeZone utc;
  for (const char* name : {"Europe/Athens", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kolkata", "UTC", "America/New_York+7", "-03:30"}) {
    const TimeZone clock = zone(name);
    // Kept for the whole run of a zone, since what is tested is the answers given from memory of
    // earlier rows.
    InputClock placed(clock, &utc);
    const std::int64_t begin = minutes_since_epoch({2023, 1, 1, 0, 0});
    const std::int64_t end = minutes_since_epoch({2025, 1, 1, 0, 0});
    int mismatches = 0;
    // Counts local minutes, not instants, so it also steps into hours the clock skips. As 37
    // shares no factor with 60, the minute of the hour keeps changing. The loop gives up after
    // five mismatches, to keep a broken zone from flooding the log.
    for (std::int64_t local = begin; local < end && mismatches < 5; local += 37) {
      const CandleTime time = time_from_minutes(local);
      // The first pass is the right reference because local time only goes forward here, so the
      // clock never sees the step back that would start a second pass.
      const auto plain = InputClock::place_by_reference(clock, time, false);
      const bool ok = placed.place(time);
      // The order matters: once the first test is false, ok means that plain holds a value, so the
      // later tests may dereference it.
      if (ok != plain.has_value() || (ok && placed.shown() != *plain) ||
          (ok && placed.key() != plain->key())) {
        ADD_FAILURE() << name << " " << text(time);
        ++mismatches;
      }
    }
  }
}

}  // namespace
}  // namespace talvorin
