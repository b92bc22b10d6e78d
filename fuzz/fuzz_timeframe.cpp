// Rows from the input's bytes gathered into bars by the streaming builder
// (BarBuilder) and by the reference resampler (reference_bars): the same
// bytes and counts. The first header byte picks the timeframe, the second
// the calendar, the third the output's clock, the fourth the session start
// and --complete-bars; then each row is a gap in minutes and its fields.
// And each bar holds rows of one window only, a window never crosses the
// start of a trading day (intraday), and its open, high, low and close are
// its first row's open, the highest high, the lowest low and the last row's
// close.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "report/decimal_number.h"
#include "report/duplicate_rows.h"
#include "timeframe/bar_builder.h"
#include "timeframe/reference_bars.h"

namespace {

using namespace talvorin;
using namespace talvorin::timeframe;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

constexpr std::array<const char*, 5> kZones = {"UTC", "America/New_York+7", "Europe/Athens",
                                               "America/New_York", "+05:30"};
constexpr std::array<const char*, 8> kVolumes = {"1", "2.5", "0.25", "10", "x", "", "1e2", "-3"};

auto price(std::uint8_t a, std::uint8_t b) -> std::string {
  std::string text = std::to_string(1 + a % 3) + "." + std::to_string(b);
  if (a % 17 == 0) text += "0";  // the same number written longer
  if (a == 255) text = "n/a";
  return text;
}

auto folder() -> std::string {
  static const std::string path = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = base + "/fuzz_timeframe." + std::to_string(getpid());
    std::string make = "mkdir -p " + dir;
    require(std::system(make.c_str()) == 0, "the scratch folder is made");
    return dir;
  }();
  return path;
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  if (size < 4) return 0;
  const Timeframe tf{kTimeframeNames[data[0] % kTimeframeNames.size()].span,
                     kTimeframeNames[data[0] % kTimeframeNames.size()].minutes,
                     kTimeframeNames[data[0] % kTimeframeNames.size()].name};
  const auto calendar = static_cast<report::CalendarKind>(data[1] % 3);
  const TimeZone output = *TimeZone::parse(kZones[data[2] % kZones.size()]);
  std::optional<Minutes> session_start;
  if (data[3] % 4 == 1) session_start = (data[3] / 4) * 23 % 1440;
  const bool complete_only = data[3] % 8 >= 4;
  const SessionSettings settings{tf, {calendar, output, {}}, output, session_start};

  // Rows from 2024-03-08, across the spring changes of New York and Europe.
  std::vector<ReferenceRow> rows;
  Minutes at = report::to_minutes(*parse_candle_time("2024.03.08", "00:00"));
  for (std::size_t i = 4; i + 6 <= size && rows.size() < 3000; i += 6) {
    at += 1 + data[i] % 16 + (data[i] >= 250 ? 600 * (data[i] - 249) : 0);
    const CandleTime t = report::from_minutes(at);
    char head[32];
    std::snprintf(head, sizeof head, "%04d.%02d.%02d,%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    std::string text = head;
    text += "," + price(data[i + 1], data[i + 2]) + "," + price(data[i + 2], data[i + 3]) + "," +
            price(data[i + 3], data[i + 4]) + "," + price(data[i + 4], data[i + 1]) + "," +
            kVolumes[data[i + 5] % kVolumes.size()];
    if (data[i + 5] % 5 == 0) text += ",more,fields";
    rows.push_back({at, std::move(text)});
  }

  const ReferenceBars expected = reference_bars(rows, settings, complete_only);
  BarBuilder builder(settings, complete_only);
  OutputFile out;
  const std::string path = folder() + "/bars.csv";
  require(!out.open(path), "the output opens");
  builder.start(&out);
  std::string bytes;
  for (const ReferenceRow& row : rows) {
    bytes = row.text + "\r\n";
    builder.on_take(MergeRow{report::from_minutes(row.instant).key(), 0, 1, bytes});
    builder.flush();  // the row's bytes change for the next one
  }
  require(!builder.finish(), "the bars are written");
  require(!out.commit(), "the output is put in place");
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  require(got.str() == expected.bytes, "streaming writes the reference's bars");
  require(builder.counts() == expected.counts, "streaming counts as the reference");

  // Each window's rows, as the session's clock places them.
  const SessionClock clock(settings);
  std::map<Minutes, std::vector<const ReferenceRow*>> windows;
  for (const ReferenceRow& row : rows) {
    const BarWindow window = clock.window_of(row.instant);
    require(window.start <= row.instant && row.instant < window.end, "a row is in its window");
    if (tf.intraday()) {
      require(floor_days(clock.session_local(window.start)) ==
                  floor_days(clock.session_local(window.end - 1)),
              "an intraday bar holds no start of a trading day");
    }
    windows[window.start].push_back(&row);
  }
  if (complete_only) return 0;
  std::istringstream lines(expected.bytes);
  auto group = windows.begin();
  for (std::string line; std::getline(lines, line); ++group) {
    require(group != windows.end(), "a bar for each window with rows");
    line.pop_back();  // the CR
    const report::RowFields bar = report::split_row(line);
    const auto& members = group->second;
    require(bar.values[0] == report::split_row(members.front()->text).values[0],
            "open is the first row's");
    require(bar.values[3] == report::split_row(members.back()->text).values[3],
            "close is the last row's");
    const auto high = report::DecimalNumber::parse(bar.values[1]);
    const auto low = report::DecimalNumber::parse(bar.values[2]);
    for (const ReferenceRow* row : members) {
      const report::RowFields fields = report::split_row(row->text);
      const auto row_high = report::DecimalNumber::parse(fields.values[1]);
      const auto row_low = report::DecimalNumber::parse(fields.values[2]);
      if (row_high) require(high && *row_high <= *high, "no row's high above the bar's");
      if (row_low) require(low && *row_low >= *low, "no row's low below the bar's");
    }
    require(!bar.has_rest, "fields 8 onward are not carried");
  }
  require(group == windows.end(), "no bar without rows");
  return 0;
}
