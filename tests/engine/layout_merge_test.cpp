// Merges of files in layouts: layouts found or given give the default
// layout's rows, rows written anew in their block or copied, and epoch times
// on the output's clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "merge/candle_layout.h"
#include "merge/support/named_layout.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::read_bytes;
using testing::TempFolder;

using testing::d2;
using testing::named;

// The same candles, every eighth in each of eight layouts, merged with the
// layouts found: the rows of the reference merge of the candles in the default one.
TEST(LayoutMerge, EightLayoutsFoundGiveTheDefaultLayoutsRows) {
  struct Export {
    const char* header;
    std::string (*line)(const CandleTime& t, const std::string& prices);
  };
  const Export exports[] = {
      {"",
       [](const CandleTime& t, const std::string& p) {
         return std::to_string(t.year) + "." + d2(t.month) + "." + d2(t.day) + "," + d2(t.hour) +
                ":" + d2(t.minute) + "," + p;
       }},
      {"",
       [](const CandleTime& t, const std::string& p) {
         return std::to_string(t.year) + "-" + d2(t.month) + "-" + d2(t.day) + " " + d2(t.hour) +
                ":" + d2(t.minute) + ":00," + p;
       }},
      {"",
       [](const CandleTime& t, const std::string& p) {
         return d2(t.day) + "." + d2(t.month) + "." + std::to_string(t.year) + "," + d2(t.hour) +
                ":" + d2(t.minute) + ":00," + p;
       }},
      {"Date,Time,Open,High,Low,Close,Volume\n",
       [](const CandleTime& t, const std::string& p) {
         return d2(t.month) + "/" + d2(t.day) + "/" + std::to_string(t.year) + "," + d2(t.hour) +
                ":" + d2(t.minute) + "," + p;
       }},
      {"",
       [](const CandleTime& t, const std::string& p) {
         std::string semi = p;
         for (char& c : semi) c = c == ',' ? ';' : c;
         return std::to_string(t.year) + d2(t.month) + d2(t.day) + ";" + d2(t.hour) + d2(t.minute) +
                "00;" + semi;
       }},
      {"",
       [](const CandleTime& t, const std::string& p) {
         const long long days = (t.day - 13) + (t.month == 2 ? 31 : 0);  // from 2024-01-13
         const long long seconds = 1705104000LL + days * 86400 + t.hour * 3600 + t.minute * 60;
         return std::to_string(seconds * 1000) + "," + p;
       }},
      {"<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\n",
       [](const CandleTime& t, const std::string& p) {
         std::string tabs = p;
         for (char& c : tabs) c = c == ',' ? '\t' : c;
         return std::to_string(t.year) + "." + d2(t.month) + "." + d2(t.day) + "\t" + d2(t.hour) +
                ":" + d2(t.minute) + ":00\t" + tabs;
       }},
      {"Gmt time;Open;High;Low;Close;Volume\n",
       [](const CandleTime& t, const std::string& p) {
         std::string out;
         for (char c : p) out.push_back(c == ',' ? ';' : c == '.' ? ',' : c);
         return d2(t.day) + "." + d2(t.month) + "." + std::to_string(t.year) + " " + d2(t.hour) +
                ":" + d2(t.minute) + ":00.000;" + out;
       }},
  };
  TempFolder folder;
  std::string all;
  std::string parts[8];
  for (int i = 0; i < 8; ++i) parts[i] = exports[i].header;
  for (int n = 0; n < 3000; ++n) {
    const int day = 13 + n / 1440 * 10;  // 13 January, 23 January, 2 February
    const CandleTime t{2024, day > 31 ? 2 : 1, day > 31 ? day - 31 : day, n % 1440 / 60, n % 60};
    const std::string prices =
        "1." + std::to_string(1000 + n) + ",1.2,1.0,1.1," + std::to_string(n);
    all += exports[0].line(t, prices) + "\r\n";
    parts[n % 8] += exports[n % 8].line(t, prices) + "\n";
  }
  std::vector<std::string> inputs;
  for (int i = 0; i < 8; ++i)
    inputs.push_back(folder.write("part" + std::to_string(i) + ".csv", parts[i]));
  const std::vector<std::string> plain_input = {folder.write("all.csv", all)};
  MergeObserver quiet;
  ASSERT_EQ(run_reference_merge(plain_input, folder.at("expected.csv"), quiet, MergeOptions{}),
            std::nullopt);
  MergeOptions options;
  options.layouts.assign(inputs.size(), InputLayout{true, {}});
  ASSERT_EQ(run_merge(inputs, folder.at("found.csv"), quiet, options), std::nullopt);
  ASSERT_EQ(run_reference_merge(inputs, folder.at("found_plain.csv"), quiet, options),
            std::nullopt);
  EXPECT_EQ(read_bytes(folder.at("found.csv")), read_bytes(folder.at("expected.csv")));
  EXPECT_EQ(read_bytes(folder.at("found_plain.csv")), read_bytes(folder.at("expected.csv")));
}

// Rows whose date and time are written anew: over the old ones where the row
// stands in the read block with CR LF after it and the old date and time are
// at least as wide, else copied. The same rows either way, wherever the
// blocks cut them, in another layout and on another clock.
TEST(LayoutMerge, RowsWrittenAnewInTheirBlockOrCopied) {
  struct Case {
    const char* layout;
    const char* format;  // for strftime; null: epoch seconds
    bool shifted;  // read on +02:00, shown in UTC
  };
  const Case cases[] = {{"YYYY-MM-DD HH:MM:SS", "%Y-%m-%d %H:%M:00", false},
                        {"DD.MM.YYYY,HH:MM:SS", "%d.%m.%Y,%H:%M:00", false},
                        {"MM/DD/YYYY,HH:MM", "%m/%d/%Y,%H:%M", false},
                        {"epoch-s", nullptr, false},
                        {"YYYY.MM.DD,HH:MM", "%Y.%m.%d,%H:%M", true},
                        {"YYYY-MM-DD HH:MM:SS", "%Y-%m-%d %H:%M:00", true}};
  const auto text = [](const Case& c, std::int64_t minutes) {
    if (c.format == nullptr) return std::to_string(minutes * 60);
    const CandleTime t = time_from_minutes(minutes);
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    char out[40];
    return std::string(out, std::strftime(out, sizeof out, c.format, &tm));
  };
  MergeClocks clocks;
  clocks.inputs.assign(2, *TimeZone::parse("+02:00"));
  const std::int64_t start = minutes_since_epoch(CandleTime{2024, 2, 28, 23, 0});
  for (const Case& c : cases) {
    // One input with CR LF, one with LF and one row too wide for the stack.
    std::string crlf;
    std::string lf;
    std::string expected;
    for (int n = 0; n < 120; ++n) {
      const std::int64_t minutes = start + n;
      const std::string fields = ",p" + std::to_string(n) + ",2,3,4," + std::to_string(n);
      const std::string tail = n == 77 ? ",rest" + std::string(300, 'r') : "";
      std::string& input = n % 2 == 0 ? crlf : lf;
      input += text(c, minutes);
      input += fields;
      input += tail;
      input += n % 2 == 0 ? "\r\n" : "\n";
      std::string shown;
      append_canonical_time(shown, time_from_minutes(c.shifted ? minutes - 120 : minutes));
      expected += shown + fields + tail + "\r\n";
    }
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{0}}) {
      SCOPED_TRACE(std::string(c.layout) + (c.shifted ? " on +02:00" : "") + ", block " +
                   std::to_string(block));
      TempFolder folder;
      const std::vector<std::string> inputs = {folder.write("crlf.csv", crlf),
                                               folder.write("lf.csv", lf)};
      MergeOptions options;
      options.read_block = block;
      options.layouts.assign(2, named(c.layout));
      if (c.shifted) options.clocks = &clocks;
      MergeObserver quiet;
      ASSERT_EQ(run_merge(inputs, folder.at("out.csv"), quiet, options), std::nullopt);
      EXPECT_EQ(read_bytes(folder.at("out.csv")), expected);
    }
  }
}

// Epoch times are instants: on the output's clock whatever the inputs' clock,
// found or given.
TEST(LayoutMerge, EpochTimesAreShownOnTheOutputsClock) {
  TempFolder folder;
  const std::vector<std::string> inputs = {
      folder.write("local.csv", "2024.01.02,12:00,local,,,,\n"),
      folder.write("epoch.csv", "1704187800,epoch,,,,\n")};  // 09:30 UTC
  MergeClocks clocks;
  clocks.inputs.assign(2, *TimeZone::parse("Asia/Tokyo"));  // +09:00
  clocks.output = *TimeZone::parse("Europe/Athens");  // +02:00 in January
  for (const bool automatic : {true, false}) {
    MergeOptions options;
    options.clocks = &clocks;
    options.layouts = {InputLayout{}, automatic ? InputLayout{true, {}} : named("epoch-s")};
    MergeObserver quiet;
    ASSERT_EQ(run_merge(inputs, folder.at("out.csv"), quiet, options), std::nullopt);
    EXPECT_EQ(read_bytes(folder.at("out.csv")),
              "2024.01.02,05:00,local,,,,\r\n2024.01.02,11:30,epoch,,,,\r\n");
  }
}

}  // namespace
}  // namespace talvorin
