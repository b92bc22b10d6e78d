// The report layer on arbitrary merges: the audit collector of talvorin-merge
// fed by the streaming merge and by the in-memory reference merge, then every
// report written from it, checking that
// - both merges give the same report, conflicts file and coverage picture
//   (the collector hears the same from both), or fail alike, and then no
//   conflicts file appears;
// - the JSON report parses, and its counts are the merge's: rows written and
//   dropped, in all and per input (each input's accepted rows are those it
//   wrote and those dropped), and the conflicts;
// - the conflicts file is CSV with the header's columns on every line, a line
//   per conflict;
// - the coverage picture is well-formed XML with an <svg> root;
// - the output's step and gaps are those found the plain way from the output
//   file read back (without clocks, or shown on UTC, where its times are
//   instants), each gap's open bars counted bar by bar on the calendar's own
//   days, with the weekdays and the dates worked out here.
//
// Input layout: one header byte of its own, then merge_input.h's.
//   byte 0 bits 0-1  the calendar: fx, weekdays, 24x7, or fx with holidays
//   byte 0 bits 2-3  the files' names (kNames): plain, with markup
//                    characters, non-ASCII, not UTF-8 with a control character
//   byte 0 bits 4-5  the price tolerance (kTolerances)
//   bytes 1-2        merge_input.h's header; then the inputs
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "fuzz_folder.h"
#include "merge/candle_reader.h"
#include "merge/candle_time.h"
#include "merge_input.h"
#include "report/conflicts_file.h"
#include "report/coverage_svg.h"
#include "report/decimal_number.h"
#include "report/gaps.h"
#include "report/market_calendar.h"
#include "report/merge_audit_report.h"
#include "report/minute_time.h"
#include "report/report_json.h"
#include "timeframe/input_steps.h"
#include "well_formed.h"

namespace {

using talvorin::report::Minutes;

constexpr std::array<const char*, 4> kNames = {
    "in", "a&b<c>\"'x]]>", "\xC3\xBCn\xC3\xAF \xE2\x82\xAC", "\x01\x7F\xFF\xC3 bad"};
constexpr std::array<const char*, 4> kTolerances = {"0", "0.0001", "1", "1000000"};
// Closed days of the holiday calendar, as dates.
constexpr std::array<talvorin::CandleTime, 3> kHolidays = {
    {{2024, 1, 2, 0, 0}, {2024, 3, 29, 0, 0}, {2024, 11, 4, 0, 0}}};
// The output rows up to which every pair of rows is a candidate break
// (SeriesTrack keeps only the wider ones after), and the differences it tallies.
constexpr std::size_t kAllPairsUpTo = 4096;
constexpr std::size_t kTalliedDifferences = 4096;
// Bars counted one by one in a run, at most.
constexpr std::uint64_t kBarsCounted = 200'000;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

void require_none(const std::optional<std::string>& problem, const char* what) {
  if (!problem) return;
  std::fprintf(stderr, "property broken: %s: %s\n", what, problem->c_str());
  std::abort();
}

class Counts final : public talvorin::MergeObserver {
 public:
  void on_done(const talvorin::MergeSummary& s) override { summary = s; }
  talvorin::MergeSummary summary;
};

auto read_all(const std::string& path) -> std::string {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything written from one merge.
struct Written {
  std::optional<talvorin::MergeError> error;
  talvorin::MergeSummary summary;
  std::string report;
  std::string conflicts;
  std::string coverage;
  std::uint64_t conflicting = 0;
  std::vector<Minutes> steps;  // each input's timeframe (InputSteps)
};

using Engine = std::optional<talvorin::MergeError> (*)(std::span<const std::string>,
                                                       const std::string&, talvorin::MergeObserver&,
                                                       const talvorin::MergeOptions&);

auto streaming(std::span<const std::string> inputs, const std::string& output,
               talvorin::MergeObserver& observer, const talvorin::MergeOptions& options)
    -> std::optional<talvorin::MergeError> {
  return talvorin::run_merge(inputs, output, observer, options);
}

// The gaps found the plain way: the output's times, every difference
// counted, every wider pair a break, every bar of a gap asked of the calendar.
struct PlainGaps {
  Minutes step = 0;
  std::vector<talvorin::report::Gap> gaps;
  bool bars_counted = true;  // false when there were too many bars to count
};

// Monday 0 to Sunday 6; 1970-01-01 was a Thursday.
auto weekday_of(std::int64_t day) -> int { return int(((day % 7) + 7 + 3) % 7); }

auto floor_day(Minutes minutes) -> std::int64_t {
  return (minutes - (((minutes % 1440) + 1440) % 1440)) / 1440;
}

auto plainly_open(const talvorin::report::MarketCalendar& calendar, const talvorin::TimeZone& clock,
                  Minutes instant) -> bool {
  const std::int64_t day = floor_day(instant + clock.offset_at(instant));
  const bool weekend = weekday_of(day) >= 5;
  if (calendar.kind != talvorin::report::CalendarKind::all_week && weekend) return false;
  if (calendar.kind == talvorin::report::CalendarKind::fx) {
    const talvorin::CandleTime date = talvorin::time_from_minutes(day * 1440);
    if ((date.month == 12 && date.day == 25) || (date.month == 1 && date.day == 1)) return false;
  }
  return std::find(calendar.holidays.begin(), calendar.holidays.end(), day) ==
         calendar.holidays.end();
}

auto plain_gaps(const std::vector<Minutes>& times, const talvorin::report::MarketCalendar& calendar)
    -> PlainGaps {
  PlainGaps plain;
  std::map<Minutes, std::uint64_t> tallies;
  for (std::size_t i = 1; i < times.size(); ++i) ++tallies[times[i] - times[i - 1]];
  std::uint64_t best = 0;
  for (const auto& [difference, count] : tallies) {
    if (count > best) {
      best = count;
      plain.step = difference;
    }
  }
  if (plain.step == 0) return plain;
  const talvorin::TimeZone clock =
      calendar.kind == talvorin::report::CalendarKind::fx
          ? talvorin::TimeZone::parse("America/New_York+7").value_or(talvorin::TimeZone())
          : calendar.zone;
  std::uint64_t bars = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    const Minutes before = times[i - 1];
    const Minutes after = times[i];
    if (after - before <= plain.step) continue;
    talvorin::report::Gap gap{before + plain.step,
                              after,
                              std::uint64_t((after - before - 1) / plain.step),
                              talvorin::report::GapKind::closed,
                              0,
                              0,
                              0,
                              {}};
    bars += gap.missing;
    plain.bars_counted = plain.bars_counted && bars <= kBarsCounted;
    if (plain.bars_counted) {
      for (std::uint64_t bar = 0; bar < gap.missing; ++bar)
        gap.open_bars +=
            plainly_open(calendar, clock, gap.start + Minutes(bar) * plain.step) ? 1 : 0;
      gap.closed_bars = gap.missing - gap.open_bars;
      if (gap.open_bars > 0) gap.kind = talvorin::report::GapKind::trading;
    }
    plain.gaps.push_back(gap);
  }
  return plain;
}

// The output's times read back, as instants; false where they are not
// instants (shown on a clock other than UTC), are not in order, or the
// output does not read back.
auto output_times(const std::string& path, const talvorin::MergeOptions& options,
                  std::vector<Minutes>& times) -> bool {
  if (options.clocks != nullptr && !options.clocks->output.same_clock(talvorin::TimeZone()))
    return false;
  const talvorin::CandleFile file = talvorin::read_candle_file(path);
  if (file.error) return false;
  for (const auto& row : file.rows) times.push_back(talvorin::minutes_since_epoch(row.datetime));
  return std::is_sorted(times.begin(), times.end()) &&
         std::adjacent_find(times.begin(), times.end()) == times.end();
}

auto run(Engine engine, const std::vector<std::string>& inputs, const std::string& folder,
         const std::string& name, const talvorin::fuzzing::MergeInput& input,
         const talvorin::report::MarketCalendar& calendar,
         talvorin::report::DecimalNumber tolerance, bool rows_told_as_read) -> Written {
  Written written;
  const std::string output = folder + "/" + name + ".csv";
  const std::string conflicts = folder + "/" + name + "-conflicts.csv";
  std::filesystem::remove(output);
  std::filesystem::remove(conflicts);
  talvorin::report::AuditCollector audit(inputs, true);
  audit.set_price_tolerance(tolerance);
  if (input.clocks) audit.set_clocks(*input.clocks);
  require(!audit.open_conflicts(conflicts).has_value(), "the conflicts file opens");
  // Each input's timeframe is heard as the reports hear it, and the
  // streaming merge tells a streaming input's rows as read or as taken.
  talvorin::timeframe::InputSteps steps(inputs.size(), calendar);
  talvorin::timeframe::StepsAudit steps_audit(steps, &audit);
  talvorin::MergeOptions options = input.options;
  options.audit = &steps_audit;
  options.rows_told_as_read = rows_told_as_read;
  Counts counts;
  written.error = engine(inputs, output, counts, options);
  if (written.error) {
    require(!std::filesystem::exists(output), "no output after a failure");
    require(!std::filesystem::exists(conflicts), "no conflicts file after a failure");
    return written;
  }
  written.summary = counts.summary;
  audit.suggest_shifts();
  // The output's name as the reports show it, the same for both merges.
  const talvorin::report::MergeFacts facts =
      talvorin::report::gather_facts(audit, "out.csv", counts.summary, calendar);
  written.report = talvorin::report::report_json(facts);
  require(!audit.commit_conflicts().has_value(), "the conflicts file is committed");
  written.conflicts = read_all(conflicts);
  written.coverage = talvorin::report::coverage_svg(facts);
  written.conflicting = audit.conflicting();
  for (std::size_t i = 0; i < steps.size(); ++i) written.steps.push_back(steps.step(i));

  std::vector<Minutes> times;
  if (output_times(output, options, times)) {
    require(times.size() == counts.summary.merged, "the output reads back as its rows");
    if (times.size() <= kAllPairsUpTo) {
      std::map<Minutes, int> differences;
      for (std::size_t i = 1; i < times.size(); ++i) differences[times[i] - times[i - 1]] = 0;
      if (differences.size() < kTalliedDifferences) {
        const PlainGaps plain = plain_gaps(times, calendar);
        require(facts.step == plain.step, "the step of the output is its most common difference");
        require(facts.gaps.size() == plain.gaps.size(), "the same gaps");
        for (std::size_t i = 0; i < plain.gaps.size(); ++i) {
          const talvorin::report::Gap& gap = facts.gaps[i];
          const talvorin::report::Gap& expected = plain.gaps[i];
          require(gap.start == expected.start && gap.end == expected.end &&
                      gap.missing == expected.missing,
                  "a gap's start, end and missing bars");
          require(gap.open_bars + gap.closed_bars == gap.missing, "a gap's bars open or closed");
          if (plain.bars_counted) {
            require(gap.open_bars == expected.open_bars, "a gap's open bars counted bar by bar");
            require(gap.kind == expected.kind, "a gap is in trading time when a bar is open");
          }
        }
      }
    }
  }
  return written;
}

void check_report(const Written& written, std::size_t inputs) {
  require(nlohmann::json::accept(written.report), "the report parses");
  const nlohmann::json report = nlohmann::json::parse(written.report);
  const talvorin::MergeSummary& summary = written.summary;
  require(report["output"]["rows"] == summary.merged, "the report's rows written");
  require(report["duplicates"]["dropped"] == summary.dupes, "the report's rows dropped");
  require(report["duplicates"]["conflicting"] == written.conflicting, "the report's conflicts");
  require(report["inputs"].size() == inputs, "the report names every input");
  std::uint64_t accepted = 0;
  std::uint64_t kept = 0;
  std::uint64_t dropped = 0;
  for (const nlohmann::json& input : report["inputs"]) {
    const std::uint64_t own = input["accepted"];
    const std::uint64_t own_kept = input["written"];
    const std::uint64_t own_dropped = input["dropped"];
    require(own == own_kept + own_dropped, "an input's accepted rows are written or dropped");
    std::uint64_t skipped = 0;
    for (const auto& [reason, tally] : input["skipped"].items())
      skipped += std::uint64_t(tally["count"]);
    require(input["records"] == own + skipped, "an input's records are accepted or skipped");
    accepted += own;
    kept += own_kept;
    dropped += own_dropped;
  }
  require(accepted == summary.loaded, "the inputs' accepted rows are the rows loaded");
  require(kept == summary.merged, "the inputs' rows written are the output's");
  require(dropped == summary.dupes, "the inputs' rows dropped are the duplicates");

  std::size_t records = 0;
  const std::size_t columns =
      std::size_t(std::count(talvorin::report::kConflictsHeader.begin(),
                             talvorin::report::kConflictsHeader.end(), ',')) +
      1;
  require(written.conflicts.starts_with(talvorin::report::kConflictsHeader),
          "the conflicts file starts with its header");
  require_none(talvorin::fuzzing::csv_problem(written.conflicts, columns, records),
               "the conflicts file is CSV in fixed columns");
  require(records == written.conflicting + 1, "a line per conflict");
  require_none(talvorin::fuzzing::xml_problem(written.coverage, "svg"),
               "the coverage picture is well-formed XML");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string& folder = talvorin::fuzzing::fuzz_folder("fuzz-report");
  const std::string name = kNames[(data[0] >> 2) & 3];
  talvorin::fuzzing::MergeInput input;
  talvorin::fuzzing::read_merge_input(
      data + 1, size - 1, 2,
      [&](std::size_t i) { return folder + "/" + name + std::to_string(i) + ".csv"; }, input);

  talvorin::report::MarketCalendar calendar;
  const unsigned calendar_choice = data[0] & 3;
  calendar.kind = calendar_choice == 1   ? talvorin::report::CalendarKind::weekdays
                  : calendar_choice == 2 ? talvorin::report::CalendarKind::all_week
                                         : talvorin::report::CalendarKind::fx;
  if (calendar_choice == 3) {
    for (const talvorin::CandleTime& day : kHolidays)
      calendar.holidays.push_back(talvorin::minutes_since_epoch(day) / 1440);
  }
  if (input.clocks) calendar.zone = input.clocks->inputs.front();
  const auto tolerance = talvorin::report::DecimalNumber::parse(kTolerances[(data[0] >> 4) & 3]);
  require(tolerance.has_value(), "the tolerance parses");

  // The streaming merge tells rows as read, or as taken: the last byte says.
  const bool told = (data[size - 1] & 1) == 0;
  const Written stream =
      run(streaming, input.paths, folder, "stream", input, calendar, *tolerance, told);
  const Written reference = run(talvorin::run_reference_merge, input.paths, folder, "reference",
                                input, calendar, *tolerance, told);
  require(stream.error.has_value() == reference.error.has_value(), "both succeed or both fail");
  if (stream.error) {
    require(stream.error->message == reference.error->message, "the same failure message");
    return 0;
  }
  check_report(stream, input.paths.size());
  require(stream.report == reference.report, "the same report from both merges");
  require(stream.conflicts == reference.conflicts, "the same conflicts file from both merges");
  require(stream.coverage == reference.coverage, "the same coverage picture from both merges");
  require(stream.steps == reference.steps, "the same timeframe of each input from both merges");
  return 0;
}
