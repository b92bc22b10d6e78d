// The output form of records and of whole files.
#include "merge/candle_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/support/temp_folder.h"

namespace talvorin {
namespace {

using namespace std::string_literals;
using testing::read_bytes;
using testing::TempFolder;

auto record_of(const std::vector<std::string>& fields) -> std::string {
  const std::vector<std::string_view> views(fields.begin(), fields.end());
  std::string out;
  append_candle_record(out, views);
  return out;
}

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

TEST(WriteCandleFile, NoRowsGiveAnEmptyFile) {
  TempFolder folder;
  const std::string path = folder.write("out.csv", "old contents\r\n");
  ASSERT_EQ(write_candle_file(path, {}), std::nullopt);
  EXPECT_EQ(read_bytes(path), "");
}

TEST(WriteCandleFile, FailureNamesTheFile) {
  TempFolder folder;
  const std::string path = folder.at("missing/out.csv");
  const auto error = write_candle_file(path, {});
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, path + ": cannot create file: No such file or directory");
}

}  // namespace
}  // namespace talvorin
