// The output form of records and of whole files.
#include "merge/candle_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace talvorin {
namespace {

using namespace std::string_literals;
using testing::read_bytes;
using testing::TempFolder;

// The views borrow the characters of fields, so fields must outlive the append call, as a
// reference parameter does here. The string starts empty, so an expected value is exactly what the
// writer appended, and none of them ends in a line break.
auto record_of(const std::vector<std::string>& fields) -> std::string {
  const std::vector<std::string_view> views(fields.begin(), fields.end());
  std::string out;
  append_candle_record(out, views);
  return out;
}

// A field is quoted for a comma, a quote, CR or LF, and a quote inside it is doubled, so a lone
// quote comes out as four. Spaces, NUL and the Unicode line breaks pass through bare, byte for
// byte.
TEST(AppendCandleRecord, QuotesOnlyCommaQuoteCrAndLf) {
  struct Case {
    const char* name;
    std::vector<std::string> fields;
    std::string expected;
  };
  // One case per line, laid out by hand.
  // clang-format off
  const Case cases[] = {
      {"plain", {"2024.01.05", "09:05", "1.5", "2", "3", "4", "5"}, "2024.01.05,09:05,1.5,2,3,4,5"},
      {"comma", {"a,b", "c"}, "\"a,b\",c"},
      {"double quote doubled", {"say \"hi\"", "x"}, "\"say \"\"hi\"\"\",x"},
      {"lone quote", {"\""}, "\"\"\"\""},
      {"CR", {"a\rb"}, "\"a\rb\""},
      {"LF", {"a\nb"}, "\"a\nb\""},
      {"CR LF", {"a\r\nb"}, "\"a\r\nb\""},
      {"empty fields", {"", "x", "", ""}, ",x,,"},
      {"one empty field", {""}, ""},
      {"tab and spaces", {" \t2024.01.05 ", "  9:05\t"}, " \t2024.01.05 ,  9:05\t"},
      {"NUL", {"a\0b"s}, "a\0b"s},
      {"vertical tab and form feed", {"a\vb\fc"}, "a\vb\fc"},
      {"next line U+0085", {"a\xC2\x85" "b"}, "a\xC2\x85" "b"},
      {"line separator U+2028", {"a\xE2\x80\xA8" "b"}, "a\xE2\x80\xA8" "b"},
      {"byte-order mark inside", {"\xEF\xBB\xBFx"}, "\xEF\xBB\xBFx"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(record_of(c.fields), c.expected) << c.name;
}

// Numbers are padded with zeros, four digits for the year and two for the others: {987, 1, 2, 3,
// 4} becomes 0987.01.02,03:04. With no rest the record ends after the time, without a trailing
// comma.
TEST(AppendCanonicalRecord, WritesDateAndTimeZeroPaddedThenTheRestAsFields) {
  struct Case {
    const char* name;
    CandleTime time;
    std::vector<std::string> rest;
    std::string expected;
  };
  const Case cases[] = {
      {"padded", {987, 1, 2, 3, 4}, {"1.5", "2"}, "0987.01.02,03:04,1.5,2"},
      {"widest", {9999, 12, 31, 23, 59}, {"x"}, "9999.12.31,23:59,x"},
      {"rest quoted by the writer's rules",
       {2024, 3, 31, 1, 0},
       {"a,b", "\"q\"", ""},
       "2024.03.31,01:00,\"a,b\",\"\"\"q\"\"\","},
      {"no rest", {2024, 10, 27, 3, 30}, {}, "2024.10.27,03:30"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> rest(c.rest.begin(), c.rest.end());
    // The text already in out must survive, since the function adds to the buffer and does not
    // clear it.
    std::string out = "before;";
    append_canonical_record(out, c.time, rest);
    EXPECT_EQ(out, "before;" + c.expected) << c.name;
  }
}

// The comparison is of raw bytes, so a translated line ending or a leading byte-order mark would
// fail it. The field q" is written as a quote, q, two quotes and a closing quote.
TEST(WriteCandleFile, EndsEveryRowWithCrLfAndWritesNoMark) {
  TempFolder folder;
  const std::string path = folder.at("out.csv");
  const std::vector<std::vector<std::string>> rows = {
      {"2024.01.05", "09:05", "1", "2", "3", "4", "5"},
      {"2024.01.06", "10:00", "a,b", "", "q\"", "6", "7"},
  };
  ASSERT_EQ(write_candle_file(path, rows), std::nullopt);
  EXPECT_EQ(read_bytes(path),
            "2024.01.05,09:05,1,2,3,4,5\r\n"
            "2024.01.06,10:00,\"a,b\",,\"q\"\"\",6,7\r\n");
}

// The file holds text beforehand, so an empty result shows that old contents are dropped even when
// there is nothing to write.
TEST(WriteCandleFile, NoRowsGiveAnEmptyFile) {
  TempFolder folder;
  const std::string path = folder.write("out.csv", "old contents\r\n");
  ASSERT_EQ(write_candle_file(path, {}), std::nullopt);
  EXPECT_EQ(read_bytes(path), "");
}

// The folder "missing" is not there, so the file cannot be created. The error comes back as a
// value, made of the path, the step that failed and the system's own wording.
TEST(WriteCandleFile, FailureNamesTheFile) {
  TempFolder folder;
  const std::string path = folder.at("missing/out.csv");
  const auto error = write_candle_file(path, {});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, path + ": cannot create file: No such file or directory");
}

}  // namespace
}  // namespace talvorin
