// Reading candle files: the byte-order mark, row acceptance, failures with
// their exact messages, block boundaries, and the round trip through the
// writer's record form.
#include "merge/candle_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "merge/candle_scanner.h"
#include "merge/candle_writer.h"

namespace talvorin {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

// A fresh folder for fixture files, removed with everything in it.
class CandleReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "candle_reader_XXXXXX").string();
    // mkdtemp writes the folder's real name over the six X characters in place, so it needs the
    // string's own writable buffer, and dir_ is set from that string afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  auto write(const std::string& name, const std::string& bytes) -> std::string {
    const std::string path = (dir_ / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test opens it. Binary mode keeps CR and LF as given, and a name used again
    // replaces the earlier content.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

// Leaves the timestamps out, so that a table can compare the field texts alone.
auto fields_of(const CandleFile& file) -> Rows {
  Rows rows;
  for (const auto& row : file.rows) rows.push_back(row.row);
  return rows;
}

// The row is 36 bytes long and has no line end. The offsets expected in Failures are built on that
// length, so a change here moves them.
const std::string kRow = "2024.01.05,12:30,1.1,1.2,1.0,1.15,42";
const std::vector<std::string> kFields = {"2024.01.05", "12:30", "1.1", "1.2", "1.0", "1.15", "42"};

struct Case {
  const char* name;
  std::string bytes;
  Rows expected;
};

// None of these inputs is an error, though many give no row. A second byte-order mark belongs to
// the first field, which then is no date, so that record is skipped and the one after it is kept.
// EF BB 80 is a valid character for the same reason no mark, with the same effect on its row. LF
// CR ends two lines, and the empty one between them adds no row.
TEST_F(CandleReaderTest, AcceptedRows) {
  // clang-format off
  const Case cases[] = {
      {"empty file", "", {}},
      {"only a byte-order mark", "\xEF\xBB\xBF", {}},
      {"first byte of a mark", "\xEF", {}},
      {"first two bytes of a mark", "\xEF\xBB", {}},
      {"only line ends", "\r\n\n\r\r\r\n", {}},
      {"one row", kRow + "\r\n", {kFields}},
      {"no final line end", kRow, {kFields}},
      {"mark then row", "\xEF\xBB\xBF" + kRow + "\r\n", {kFields}},
      {"second mark is a character", "\xEF\xBB\xBF\xEF\xBB\xBF" + kRow + "\n" + kRow, {kFields}},
      {"EF BB then a continuation is U+FEC0", "\xEF\xBB\x80" + kRow, {}},
      {"header skipped", "Date,Time,Open,High,Low,Close,Volume\r\n" + kRow, {kFields}},
      {"six fields skipped", "2024.01.05,12:30,1,2,3,4\n", {}},
      {"seven fields, five empty", "2024.01.05,12:30,,,,,\n",
       {{"2024.01.05", "12:30", "", "", "", "", ""}}},
      {"trailing comma makes seven", "2024.01.05,12:30,1,2,3,4,\n",
       {{"2024.01.05", "12:30", "1", "2", "3", "4", ""}}},
      {"more than seven", "2024.01.05,12:30,1,2,3,4,5,6\n",
       {{"2024.01.05", "12:30", "1", "2", "3", "4", "5", "6"}}},
      {"mixed line ends", kRow + "\r\n" + kRow + "\n" + kRow + "\r" + kRow + "\n\r" + kRow,
       {kFields, kFields, kFields, kFields, kFields}},
      {"white space kept", " 2024.01.05\t,\u00A012:30 ,a,b,c,d,e\n",
       {{" 2024.01.05\t", "\u00A012:30 ", "a", "b", "c", "d", "e"}}},
      {"quoted fields", "\"2024.01.05\",12:30,\"a,\r\nb\",\"q\"\"\",c\"d,\"x\"y,\n",
       {{"2024.01.05", "12:30", "a,\r\nb", "q\"", "c\"d", "xy", ""}}},
      {"no timestamp skipped", "2024.02.30,12:30,1,2,3,4,5\n2024.01.05,24:00,1,2,3,4,5\n", {}},
      {"unclosed quote takes the rest", kRow + "\n2024.01.05,12:31,1,2,3,4,\"open\n" + kRow,
       {kFields, {"2024.01.05", "12:31", "1", "2", "3", "4", "open\n" + kRow}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CandleFile file = read_candle_file(write("case.csv", c.bytes));
    // The message is evaluated only when the check fails, which is when there is an error to
    // dereference.
    EXPECT_FALSE(file.error.has_value()) << file.error->message;
    EXPECT_EQ(fields_of(file), c.expected);
  }
}

TEST_F(CandleReaderTest, RowsCarryTheirTimestamp) {
  // The second row has a one-digit month and day and spaces around its time. They do not hinder
  // the timestamp, while AcceptedRows shows that the fields keep such spaces.
  const CandleFile file = read_candle_file(write("t.csv", kRow + "\n2024.1.5, 9:05 ,1,2,3,4,5\n"));
  ASSERT_EQ(file.rows.size(), 2U);
  EXPECT_EQ(file.rows[0].datetime, (CandleTime{2024, 1, 5, 12, 30}));
  EXPECT_EQ(file.rows[1].datetime, (CandleTime{2024, 1, 5, 9, 5}));
}

// A bad byte fails the whole file, even in a header that would have been skipped. "Datum,Zeit,"
// takes 11 bytes, so 0xC4 stands at offset 11 and column 12. Offsets count a leading byte-order
// mark and columns do not: after the mark and "ab", 0xFF is at offset 3 + 2 = 5 but in column 3.
// The literal of the header is split after \xC4 because the f that follows would be read as
// another hex digit.
TEST_F(CandleReaderTest, Failures) {
  // Exactly the limit, so one more character is too many: the y in two cases, the line feed inside
  // the unclosed quote in the third. The offset reported is where the field starts, for instance
  // 36 + 1 + 6 = 43 after a row, its line feed and "1,2,3,".
  const std::string big(kMaxFieldChars, 'x');
  // clang-format off
  const std::string bad_header = "Datum,Zeit,\xC4" "ffnung\r\n";
  const struct {
    const char* name;
    std::string bytes;
    std::string message;  // after "<path>: "
  } cases[] = {
      {"bad byte in a skipped header", bad_header + kRow,
       "line 1, column 12: invalid UTF-8 byte 0xC4 at offset 11 (incomplete character)"
       "; it looks like Latin-1 or Windows-1252 text, where 0xC4 is \"\u00C4\""},
      {"offsets count the mark", "\xEF\xBB\xBF" "ab\xFF",
       "line 1, column 3: invalid UTF-8 byte 0xFF at offset 5 (no character starts with this byte)"},
      {"mark cut short", "\xEF\xBB" "A", "line 1, column 1: invalid UTF-8 byte 0xEF at offset 0 (incomplete character)"},
      {"first mark byte then text", "\xEF" "A",
       "line 1, column 1: invalid UTF-8 byte 0xEF at offset 0 (incomplete character)"
       "; it looks like Latin-1 or Windows-1252 text, where 0xEF is \"\u00EF\""},
      {"cut off at the end", kRow + "\xE2\x82",
       "line 1, column 37: invalid UTF-8 byte 0xE2 at offset 36 (character cut off by the end of the file)"},
      {"over-long", "a,\xC0\x80", "line 1, column 3: invalid UTF-8 byte 0xC0 at offset 2 (over-long form)"},
      {"surrogate", "\xED\xB0\x80", "line 1, column 1: invalid UTF-8 byte 0xED at offset 0 (encoded surrogate)"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "line 1, column 1: invalid UTF-8 byte 0xF4 at offset 0 (value above U+10FFFF)"},
      {"field over the limit", kRow + "\n1,2,3," + big + "y\n",
       "field at offset 43 is longer than the limit of 131072 characters"},
      {"over the limit in a skipped record", "a," + big + "y\n" + kRow,
       "field at offset 2 is longer than the limit of 131072 characters"},
      {"unclosed quote over the limit", kRow + "\n\"" + big + "\n",
       "field at offset 37 is longer than the limit of 131072 characters"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("bad.csv", c.bytes);
    const CandleFile file = read_candle_file(path);
    ASSERT_TRUE(file.error.has_value());
    EXPECT_EQ(file.error->message, path + ": " + c.message);
    // Several cases start with a good row, which must not be returned either: a file that fails
    // gives its error and no rows.
    EXPECT_TRUE(file.rows.empty());
  }
}

// The limit counts characters, not bytes or enclosing quotes: the euro signs take three bytes
// each, 393216 in all, and still fit. The third record has too few fields and is skipped, but its
// long quoted field is within the limit too, so it causes no error.
TEST_F(CandleReaderTest, FieldOfExactlyTheLimitIsRead) {
  const std::string big(kMaxFieldChars, 'x');
  std::string euros;
  for (std::size_t i = 0; i < kMaxFieldChars; ++i) euros += "\xE2\x82\xAC";
  const CandleFile file = read_candle_file(write(
      "limit.csv", kRow + "," + big + "\n" + kRow + ",\"" + euros + "\"\n\"" + big + "\",a\n"));
  ASSERT_FALSE(file.error.has_value()) << file.error->message;
  ASSERT_EQ(file.rows.size(), 2U);
  EXPECT_EQ(file.rows[0].row.back(), big);
  EXPECT_EQ(file.rows[1].row.back(), euros);
}

TEST_F(CandleReaderTest, IllFormedAfterManyGoodRecords) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += kRow + "\r\n";
  const std::uint64_t offset = bytes.size() + 5;
  bytes += "2024.\x80";
  const std::string path = write("late.csv", bytes);
  const CandleFile file = read_candle_file(path);
  ASSERT_TRUE(file.error.has_value());
  EXPECT_EQ(file.error->message,
            path + ": line 100001, column 6: invalid UTF-8 byte 0x80 at offset " +
                std::to_string(offset) + " (no character starts with this byte)");
}

TEST_F(CandleReaderTest, MissingFileAndFolder) {
  const std::string missing = (dir_ / "missing.csv").string();
  EXPECT_EQ(read_candle_file(missing).error->message,
            missing + ": cannot open: No such file or directory");
  // A folder can be opened for reading, and it is the read that fails, hence "cannot read" here
  // and "cannot open" for the missing file.
  const std::string folder = (dir_ / "folder.csv").string();
  fs::create_directory(folder);
  EXPECT_EQ(read_candle_file(folder).error->message, folder + ": cannot read: Is a directory");
}

TEST_F(CandleReaderTest, UnreadableFile) {
  // Permission bits do not stop root, so the open would succeed and there would be no error to
  // check.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = write("locked.csv", kRow);
  // TearDown can still delete the file, since that takes rights on the folder and not on the file.
  fs::permissions(path, fs::perms::none);
  EXPECT_EQ(read_candle_file(path).error->message, path + ": cannot open: Permission denied");
}

// Records the views the scanner hands over, as owned copies.
class Recorder final : public CandleSink {
 public:
  // Adds one entry to each list, so the same index means the same row in all of them.
  void on_row(const CandleRecordView& record) override {
    rows.emplace_back(record.fields.begin(), record.fields.end());
    normal_texts.emplace_back(record.normal_text);
    keys.push_back(record.datetime.key());
    lines.push_back(record.line);
  }
  void on_skipped(const SkippedRecord& record) override {
    skipped.push_back({record.line, record.reason, {record.fields.begin(), record.fields.end()}});
  }
  struct Skipped {
    std::uint64_t line;
    SkipReason reason;
    std::vector<std::string> fields;
    // Lets a test compare whole lists of skipped records, with line, reason and fields, in one
    // check.
    friend auto operator==(const Skipped&, const Skipped&) -> bool = default;
  };
  Rows rows;
  std::vector<std::string> normal_texts;
  std::vector<std::uint64_t> keys;
  std::vector<std::uint64_t> lines;
  std::vector<Skipped> skipped;
};

// Feeds the bytes in blocks of the given size and expects no error; a block of 0 stands for the
// whole input at once.
auto scan(std::string_view bytes, std::size_t block = 0) -> Recorder {
  Recorder recorder;
  CandleScanner scanner("x.csv", recorder);
  // A step of 0 would keep the loop below from advancing; one more than the size covers the input
  // in a single feed.
  if (block == 0) block = bytes.size() + 1;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    EXPECT_FALSE(scanner.feed(bytes.substr(at, block)));
  }
  // Must follow the last feed, since a last record without a line end is only complete once the
  // input is known to be over.
  EXPECT_FALSE(scanner.finish());
  return recorder;
}

// The line each record starts on, and why each skipped one was skipped. Every
// line end counts, also one inside a quoted field; CR LF is one; empty lines
// are lines but not skipped records.
TEST(CandleScanner, LinesAndSkippedRecords) {
  using enum SkipReason;
  // Adding 10 keeps the minute at two digits: row_at(0) is 12:10 and row_at(3) is 12:13.
  const auto row_at = [](int minute) {
    return "2024.01.05,12:" + std::to_string(10 + minute) + ",1,2,3,4,5";
  };
  struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::uint64_t> row_lines;
    std::vector<Recorder::Skipped> skipped;
  };
  // clang-format off
  const LineCase cases[] = {
      {"fixed-form rows", row_at(0) + "\r\n" + row_at(1) + "\n" + row_at(2) + "\r" + row_at(3), {1, 2, 3, 4}, {}},
      {"header", "Date,Time,Open,High,Low,Close,Volume\r\n" + row_at(0) + "\r\n", {2},
       {{1, bad_datetime, {"Date", "Time", "Open", "High", "Low", "Close", "Volume"}}}},
      {"short record", row_at(0) + "\na,b\n" + row_at(1), {1, 3}, {{2, too_few_fields, {"a", "b"}}}},
      {"dashes in the date", "2024-01-02,00:00,1,2,3,4,5\n", {}, {{1, bad_datetime, {"2024-01-02", "00:00", "1", "2", "3", "4", "5"}}}},
      {"empty lines count as lines only", "\n\r\n\r" + row_at(0) + "\n\n" + row_at(1), {4, 6}, {}},
      {"LF CR is two line ends", row_at(0) + "\n\r" + row_at(1), {1, 3}, {}},
      {"line of spaces", "  \n" + row_at(0), {2}, {{1, too_few_fields, {"  "}}}},
      {"line ends inside quotes", row_at(0) + ",\"a\r\nb\rc\nd\"\r\n" + row_at(1) + "\n\"x\ny\"\n" + row_at(2),
       {1, 5, 8}, {{6, too_few_fields, {"x\ny"}}}},
      {"CR in quotes, LF after the closing quote", "\"a\r\"\n" + row_at(0), {3}, {{1, too_few_fields, {"a\r"}}}},
      {"byte-order mark", "\xEF\xBB\xBF" + row_at(0) + "\r\n" + row_at(1), {1, 2}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Blocks of one byte part each CR from its LF, and the pair must still count as one line end.
    for (const std::size_t block :
         {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7)}) {
      const Recorder recorder = scan(c.bytes, block);
      EXPECT_EQ(recorder.lines, c.row_lines) << "block " << block;
      EXPECT_EQ(recorder.skipped, c.skipped) << "block " << block;
    }
  }
}

TEST(CandleScanner, NormalTextOnlyWithoutQuotes) {
  Recorder recorder;
  CandleScanner scanner("x.csv", recorder);
  ASSERT_FALSE(
      scanner.feed(kRow + "\r\n\"2024.01.05\",12:31,1,2,3,4,5\n2024.01.05,12:32,a\"b,,,,\n"));
  ASSERT_FALSE(scanner.finish());
  // Without quotes the text is the record less its line end. A quote anywhere leaves it empty,
  // whether it encloses a field, as in the second record, or stands inside an unquoted one, as in
  // the third.
  EXPECT_EQ(recorder.normal_texts, (std::vector<std::string>{kRow, "", ""}));
}

// Any cut into blocks gives the same rows and the same failure.
TEST(CandleScanner, BlockBoundariesDoNotMatter) {
  // clang-format off
  const std::string inputs[] = {
      "\xEF\xBB\xBF" + kRow + "\r\n2024.01.06,00:00,\xE2\x82\xAC,\"a\"\"\r\nb\",c,d,\xF0\x9F\x98\x80\r" +
          kRow + "\n\r\n" + kRow,
      "\xEF\xBB\xBF\xEF\xBB\xBF" + kRow + "\r\n" + kRow,
      "\xEF\xBB" "\x80" "\r\n" + kRow + "\n",
      kRow + "\r\n\xE2\x82\xAC\xE2\x82",
      kRow + "\r\nab\xC3(\n",
      // A field of exactly the limit, then a bad character: decoding fails
      // first, also when a block ends right after the character's first byte.
      "1," + std::string(kMaxFieldChars, 'x') + "\xC3(\n",
      "1," + std::string(kMaxFieldChars, 'x') + "\xE2\x82(\n",
  };
  // clang-format on
  for (const auto& input : inputs) {
    // Two of the inputs are longer than 131072 bytes, so the trace shows just their beginning.
    SCOPED_TRACE(input.substr(0, 64));
    Recorder whole;
    std::optional<MergeError> whole_error;
    {
      CandleScanner scanner("x.csv", whole);
      whole_error = scanner.feed(input);
      if (!whole_error) whole_error = scanner.finish();
    }
    // These sizes put cuts inside the three-byte mark, the characters of several bytes, the
    // doubled quote and CR LF.
    for (std::size_t block = 1; block <= 8; ++block) {
      Recorder pieces;
      CandleScanner scanner("x.csv", pieces);
      std::optional<MergeError> error;
      // Feeding ends at the first error, and finish is then left out, just as in the run over the
      // whole input.
      for (std::size_t at = 0; at < input.size() && !error; at += block) {
        error = scanner.feed(std::string_view(input).substr(at, block));
      }
      if (!error) error = scanner.finish();
      // Compared after a failure as well: the records handed to the sink before the error must not
      // depend on the blocks either.
      EXPECT_EQ(pieces.rows, whole.rows) << "block " << block;
      EXPECT_EQ(pieces.normal_texts, whole.normal_texts) << "block " << block;
      EXPECT_EQ(pieces.lines, whole.lines) << "block " << block;
      EXPECT_EQ(pieces.skipped, whole.skipped) << "block " << block;
      EXPECT_EQ(error.has_value(), whole_error.has_value()) << "block " << block;
      if (error && whole_error) {
        EXPECT_EQ(error->message, whole_error->message);
      }
    }
  }
}

// Rows read and written back in the record form give the same bytes when the
// input was already in that form.
TEST_F(CandleReaderTest, RoundTripOfNormalForm) {
  // In this form a field is quoted only for a comma, a quote or a line end. Spaces, tabs, U+2028,
  // vertical tab, form feed and a byte-order mark inside the file need no quotes, and the mixed
  // line ends inside the quoted field must come back unchanged.
  const std::string normal =
      kRow + "\r\n" + "2024.01.05,12:31,\"a,b\",\"say \"\"hi\"\"\",\"x\r\ny\rz\nw\",,\t \r\n" +
      " 2024.01.05 ,\u00A012:32, ,\xE2\x80\xA8,\x0B\x0C,\xEF\xBB\xBF,\xF0\x9F\x98\x80\r\n";
  const CandleFile file = read_candle_file(write("normal.csv", normal));
  ASSERT_FALSE(file.error.has_value()) << file.error->message;
  ASSERT_EQ(file.rows.size(), 3U);
  std::string out;
  for (const auto& row : file.rows) {
    const std::vector<std::string_view> views(row.row.begin(), row.row.end());
    append_candle_record(out, views);
    // append_candle_record writes the fields and their commas but no line end, so it is added
    // here.
    out += "\r\n";
  }
  EXPECT_EQ(out, normal);
}

}  // namespace
}  // namespace talvorin
