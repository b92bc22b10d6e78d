// The reports in bounded memory: gaps, breaks and skipped runs read back from
// the reports' temporary file give the report that holding them gives; the
// picture of many gaps stays small; memory running out while the report is
// written is an error, not an abort.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/support/json_shape.h"
#include "report/coverage_svg.h"
#include "report/report_json.h"
#include "report/support/told_row.h"
#include "support/child_process.h"
#include "support/failing_allocations.h"
#include "support/temp_folder.h"

namespace talvorin::report {
namespace {

using nlohmann::json;

// Chunks of `bytes` while it lives.
class ChunkBytes {
 public:
  explicit ChunkBytes(std::size_t bytes) : before_(spill_chunk_bytes()) {
    spill_chunk_bytes() = bytes;
  }
  ChunkBytes(const ChunkBytes&) = delete;
  auto operator=(const ChunkBytes&) -> ChunkBytes& = delete;
  ~ChunkBytes() { spill_chunk_bytes() = before_; }

 private:
  std::size_t before_;
};

constexpr std::size_t kHeld = std::size_t{1} << 40;  // no chunk is ever full
constexpr std::size_t kTiny = 64;  // every few records go to the file

// A series of two inputs, rows alternating between them, each step the next
// of `steps` in turn; input 1 skips a record after every `skip_every`-th of
// its rows (each with its own reason), told in reverse when `reversed`.
struct Series {
  std::size_t rows;
  std::vector<Minutes> steps;
  std::size_t skip_every;
  bool reversed;
};

auto times_of(const Series& series) -> std::vector<Minutes> {
  std::vector<Minutes> times;
  Minutes t = to_minutes(CandleTime{2024, 1, 1, 0, 0});
  for (std::size_t i = 0; i < series.rows; ++i) {
    times.push_back(t);
    t += series.steps[i % series.steps.size()];
  }
  return times;
}

// The audit of `series` as a merge tells it.
void tell(AuditCollector& audit, const Series& series) {
  const std::vector<Minutes> times = times_of(series);
  std::string bytes;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const CandleTime time = from_minutes(times[i]);
    audit.on_take(told_row({i % 2, i / 2 + 1, time, "2024.01.01,00:00,1,2,1,2,5"}, bytes));
  }
  std::vector<std::size_t> skipped;
  for (std::size_t i = 1; series.skip_every > 0 && i < times.size(); i += 2) {
    if ((i / 2) % series.skip_every == 0) skipped.push_back(i);
  }
  if (series.reversed) std::reverse(skipped.begin(), skipped.end());
  for (const std::size_t i : skipped) {
    const std::string date = "d" + std::to_string(i);
    const std::vector<std::string_view> fields = {date, "t", "", "", "", "", ""};
    audit.on_skipped(1, SkippedRecord{i + 1, SkipReason::bad_datetime, fields, nullptr,
                                      from_minutes(times[i]).key()});
    audit.on_skipped(1, SkippedRecord{i + 2, SkipReason::too_few_fields, fields, nullptr,
                                      from_minutes(times[i]).key()});
  }
  for (std::size_t input = 0; input < 2; ++input)
    audit.on_input_read(input, 100, times.size() / 2 + skipped.size());
}

auto report_of(const Series& series, std::size_t chunk_bytes) -> std::string {
  const ChunkBytes chunks(chunk_bytes);
  const std::vector<std::string> inputs = {"a.csv", "b.csv"};
  AuditCollector audit(inputs, true);
  tell(audit, series);
  const MergeSummary summary{series.rows, 0, series.rows};
  return report_json(gather_facts(audit, "out.csv", summary, MarketCalendar{}));
}

auto schema() -> const json& {
  static const json parsed =
      json::parse(testing::read_bytes(TALVORIN_SOURCE_DIR "/docs/merge-report.schema.json"));
  return parsed;
}

// Each gap of `list` against find_gaps' of the whole series at once; the
// records skipped in them all.
auto skipped_in(const json& list, const Series& series, const std::string& name) -> std::uint64_t {
  SeriesTrack track;
  for (const Minutes t : times_of(series)) track.add(t);
  const std::vector<Gap> expected = find_gaps(track.breaks(), track.step(), MarketCalendar{});
  EXPECT_EQ(list.size(), expected.size()) << name;
  std::uint64_t skipped = 0;
  for (std::size_t i = 0; i < list.size() && i < expected.size(); ++i) {
    EXPECT_EQ(list[i]["start"], iso_text(expected[i].start)) << name << " " << i;
    EXPECT_EQ(list[i]["end"], iso_text(expected[i].end)) << name << " " << i;
    EXPECT_EQ(list[i]["missing_bars"], expected[i].missing) << name << " " << i;
    EXPECT_EQ(list[i]["open_bars"], expected[i].open_bars) << name << " " << i;
    if (!list[i]["skipped"].is_null()) skipped += list[i]["skipped"]["count"].get<std::uint64_t>();
  }
  return skipped;
}

TEST(ReportMemory, GapsReadBackAreTheGapsHeld) {
  struct Case {
    std::string name;
    Series series;
    std::size_t gaps;
    std::uint64_t skipped_in_gaps;
  };
  const Case cases[] = {
      {"alternating steps", {40'001, {1, 2}, 7, false}, 20'000, 5'716},
      {"hours missing over weekends, skips out of order",
       {20'000, {1, 1, 1, 600}, 3, true},
       4'999,
       3'332},
      {"no gap", {5'000, {1}, 5, false}, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string held = report_of(c.series, kHeld);
    const std::string spilled = report_of(c.series, kTiny);
    EXPECT_EQ(spilled, held) << c.name;
    const json report = json::parse(spilled);
    EXPECT_EQ(testing::shape_errors(report, schema()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(report["gaps"]["list"].size(), c.gaps) << c.name;
    EXPECT_EQ(skipped_in(report["gaps"]["list"], c.series, c.name), c.skipped_in_gaps) << c.name;
  }
}

// Each input's timeframe and the "timeframe" section are written around the
// gaps' list made a gap at a time, laid out as a dump of the whole document.
TEST(ReportMemory, TimeframesAroundTheGapsReadBack) {
  struct Case {
    std::string name;
    Series series;
    TimeframeReport timeframes;
    std::size_t gaps;
    json inputs_timeframe;  // of a.csv and b.csv; null where not written
    json timeframe;
  };
  const TimeframeFacts facts{"1h", "17:00 America/New_York", 5, 2, false, {90, 150}, 1};
  const Case cases[] = {
      {"both",
       {2'001, {1, 2}, 7, false},
       {{1, 0}, facts},
       1'000,
       {1, nullptr},
       json::parse(R"({"timeframe": "1h", "session_start": "17:00 America/New_York",
           "bars": 5, "incomplete": {"count": 2, "left_out": false,
           "first": ["1970-01-01T01:30", "1970-01-01T02:30"]},
           "volumes_not_numbers": 1})")},
      {"input timeframes alone",
       {2'001, {1, 2}, 0, false},
       {{2, 2}, std::nullopt},
       1'000,
       {2, 2},
       nullptr},
      {"none heard", {5'000, {1}, 5, false}, {}, 0, {nullptr, nullptr}, nullptr},
  };
  for (const Case& c : cases) {
    const ChunkBytes chunks(kTiny);
    const std::vector<std::string> inputs = {"a.csv", "b.csv"};
    AuditCollector audit(inputs, true);
    tell(audit, c.series);
    const MergeSummary summary{c.series.rows, 0, c.series.rows};
    const MergeFacts merged = gather_facts(audit, "out.csv", summary, MarketCalendar{});
    std::string streamed;
    std::size_t pieces = 0;
    const auto error = write_report_json(merged, c.timeframes, [&](std::string_view piece) {
      streamed += piece;
      ++pieces;
      return std::optional<MergeError>();
    });
    ASSERT_FALSE(error) << c.name;
    EXPECT_EQ(streamed, report_json(merged, c.timeframes)) << c.name;
    const auto tree = nlohmann::ordered_json::parse(streamed);
    EXPECT_EQ(tree.dump(2) + "\n", streamed) << c.name;
    const json report = json::parse(streamed);
    EXPECT_EQ(testing::shape_errors(report, schema()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(report["gaps"]["list"].size(), c.gaps) << c.name;
    for (std::size_t i = 0; i < 2; ++i) {
      const json& input = report["inputs"][i];
      EXPECT_EQ(input.contains("timeframe") ? input["timeframe"] : json(nullptr),
                c.inputs_timeframe[i])
          << c.name << " " << i;
    }
    EXPECT_EQ(report.contains("timeframe") ? report["timeframe"] : json(nullptr), c.timeframe)
        << c.name;
    // The section comes last, after the gaps.
    EXPECT_EQ(std::prev(tree.end()).key(), c.timeframe != nullptr ? "timeframe" : "gaps") << c.name;
    EXPECT_GT(pieces, c.gaps > 0 ? 1U : 0U) << c.name;
  }
}

// The earliest run in a gap names its reason, whichever order the runs were
// told in.
TEST(ReportMemory, AGapNamesItsEarliestSkippedRecord) {
  const Series series{9, {1, 3}, 1, false};
  for (const bool reversed : {false, true}) {
    Series told = series;
    told.reversed = reversed;
    const json report = json::parse(report_of(told, kTiny));
    EXPECT_EQ(report["gaps"]["list"][0]["skipped"],
              json::parse(R"({"count": 2, "first_reason": "date \"d1\" is not YYYY.MM.DD"})"))
        << reversed;
  }
}

auto count_of(const std::string& text, const std::string& part) -> std::size_t {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Gaps of one bar each, then one of 999 bars: at most 200 titles, the
// largest gap's among them, and no more marks than pixel columns.
TEST(ReportMemory, ThePictureOfManyGapsStaysSmall) {
  struct Case {
    std::string name;
    std::size_t gaps;
    std::size_t titles;
  };
  const Case cases[] = {
      {"a few", 3, 4},
      {"as many as have titles", 199, 200},
      {"more than have titles", 100'000, 200},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> inputs = {"a.csv"};
    AuditCollector audit(inputs, true);
    Series series{2 * c.gaps + 1, {1, 2}, 0, false};
    std::vector<Minutes> times = times_of(series);
    times.push_back(times.back() + 1000);
    std::string bytes;
    for (const Minutes t : times) audit.on_take(told_row({0, 1, from_minutes(t), "x"}, bytes));
    const MergeSummary summary{times.size(), 0, times.size()};
    MarketCalendar always;
    always.kind = CalendarKind::all_week;
    const std::string svg = coverage_svg(gather_facts(audit, "out.csv", summary, always));
    EXPECT_EQ(count_of(svg, "<title>gap "), c.titles) << c.name;
    EXPECT_NE(svg.find(": 999 bars missing, 999 with the market open</title>"), std::string::npos)
        << c.name;
    EXPECT_LE(count_of(svg, "fill=\"#ffb800\"/>"), 930u + 1) << c.name;  // one a pixel, and the key
    EXPECT_LE(svg.size(), 100'000u) << c.name;
  }
}

// Allocations failing at points of writing the list of gaps: the error
// names the output, nothing is thrown.
TEST(ReportMemory, OutOfMemoryWhileWritingIsAnError) {
  const std::vector<std::string> inputs = {"a.csv", "b.csv"};
  AuditCollector audit(inputs, true);
  tell(audit, Series{2'001, {1, 2}, 3, false});
  const MergeFacts facts = gather_facts(audit, "out.csv", MergeSummary{2'001, 0, 2'001}, {});
  const auto discard = [](std::string_view) { return std::optional<MergeError>(); };
  constexpr long kPlenty = 1'000'000'000;
  long used = 0;
  {
    const testing::FailingAllocations counting(kPlenty);
    EXPECT_EQ(write_report_json(facts, discard), std::nullopt);
    used = kPlenty - testing::allocations_left;
  }
  // Most of them make the list, after the rest of the document.
  for (const long percent : {50L, 90L, 99L}) {
    std::optional<MergeError> error;
    {
      const testing::FailingAllocations failing(used * percent / 100);
      error = write_report_json(facts, discard);
    }
    ASSERT_TRUE(error.has_value()) << percent;
    EXPECT_EQ(error->message, "out.csv: out of memory while writing the report") << percent;
    EXPECT_EQ(error->kind, MergeError::Kind::out_of_memory) << percent;
  }
}

// A chain of blocks, each holding the one taken before it.
auto take_block(std::size_t size, void* before) -> void* {
  void* taken = ::operator new(size);
  *static_cast<void**>(taken) = before;
  return taken;
}

// In a child whose address space is cut to what it holds, then filled but
// for a megabyte: writing the report of 100,000 gaps into memory tells that
// memory ran out, and the child exits with 1.
TEST(ReportMemory, AddressSpaceRunningOutIsAMessageAndExitOne) {
  const std::vector<std::string> inputs = {"a.csv", "b.csv"};
  AuditCollector audit(inputs, true);
  tell(audit, Series{200'001, {1, 2}, 3, false});
  const MergeFacts facts = gather_facts(audit, "out.csv", MergeSummary{200'001, 0, 200'001}, {});
  const testing::ChildEnd end = testing::run_in_child([&](const auto& say) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const auto held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{held + (16 << 20), held + (16 << 20)};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no limit");
    void* reserve = nullptr;
    for (int i = 0; i < 16; ++i) reserve = take_block(64 << 10, reserve);
    // Every other block the heap still gives, however small, taken and kept.
    void* kept = nullptr;
    for (std::size_t block = 1 << 16; block >= sizeof(void*); block /= 2) {
      try {
        for (;;) kept = take_block(block, kept);
      } catch (const std::bad_alloc&) {
      }
    }
    while (reserve != nullptr) {
      void* next = *static_cast<void**>(reserve);
      ::operator delete(reserve);
      reserve = next;
    }
    std::string whole;
    const auto error = write_report_json(facts, [&whole](std::string_view piece) {
      whole += piece;
      return std::optional<MergeError>();
    });
    if (error) {
      say(error->message);
    } else {
      say("written");
    }
    ::_exit(error && kept != nullptr ? 1 : 0);
    return std::string();
  });
  EXPECT_EQ(end.said, "out.csv: out of memory while writing the report");
  EXPECT_EQ(end.exit_code, 1);
}

}  // namespace
}  // namespace talvorin::report
