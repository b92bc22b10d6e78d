// The record splitter: quote arrangements, line ends, records at the end of
// the text, block boundaries anywhere, the field limit, and the fast path
// against the byte-by-byte reference.
#include "merge/record_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace talvorin {
namespace {

using Record = std::vector<std::string>;
using Records = std::vector<Record>;

// Picks the path under test: fast calls split, bytewise calls split_bytewise, whose answers serve
// as the reference in the comparisons below.
enum class Mode { fast, bytewise };

// What one run over a text shows from outside. The vectors run in parallel, one entry per record,
// so index i describes the same record in each.
struct Result {
  Records records;
  std::vector<std::string> joined;  // each record's fields joined by commas
  std::vector<bool> quoted;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> line_ends;  // inside each record
  bool too_long = false;
  // Stays 0 unless too_long is set, so the two are read together.
  std::uint64_t fault_offset = 0;

  // Compares all members, so one added here joins the path comparisons without further changes,
  // provided split_all fills it.
  friend auto operator==(const Result&, const Result&) -> bool = default;
};

// Splits `text` given in blocks of at most `block` bytes (0: all at once).
auto split_all(std::string_view text, Mode mode, std::size_t block = 0, std::size_t limit = 1000)
    -> Result {
  RecordSplitter splitter(limit);
  Result result;
  // Stores what one status brings and returns false only for a field that is too long. Other
  // statuses than a record or that failure add nothing, since the splitter may have used up a
  // block in the middle of a record.
  auto take = [&](SplitStatus status) {
    if (status == SplitStatus::field_too_long) {
      result.too_long = true;
      result.fault_offset = splitter.fault_offset();
      return false;
    }
    if (status == SplitStatus::record) {
      // Copies the fields into strings of their own, so the result does not depend on the
      // splitter, which ends with this function.
      result.records.emplace_back(splitter.fields().begin(), splitter.fields().end());
      result.joined.emplace_back(splitter.joined());
      result.quoted.push_back(splitter.had_quote());
      result.offsets.push_back(splitter.record_offset());
      result.line_ends.push_back(splitter.line_ends_inside());
    }
    return true;
  };
  // A step of 0 would never advance the loop below; one more than the size covers the whole text
  // in one block and is at least 1 even for empty text.
  if (block == 0) block = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += block) {
    std::string_view input = text.substr(at, block);
    // One block can hold several records. Each call moves the front of input past what it used, so
    // the loop runs until the block is used up.
    while (!input.empty()) {
      const auto status =
          mode == Mode::fast ? splitter.split(input) : splitter.split_bytewise(input);
      // After a failure the records gathered so far are kept and finish is not called.
      if (!take(status)) return result;
    }
  }
  // Brings out a last record that has no line end: for "a,b\nc,d" the fields c and d come from
  // here. The answer is ignored because the result is returned either way.
  take(splitter.finish());
  return result;
}

struct Case {
  const char* name;
  std::string input;
  Records expected;
};

// An empty line is a record without fields, {}, while a quoted empty field gives one empty field,
// {""}. Where a text holds a NUL byte its length is given explicitly, as a plain literal would end
// there.
const Case kCases[] = {
    {"empty text", "", {}},
    {"one field", "a", {{"a"}}},
    {"fields", "a,b,c\n", {{"a", "b", "c"}}},
    {"no line end at the end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
    {"CR LF", "a\r\nb\r\n", {{"a"}, {"b"}}},
    {"lone CR", "a\rb\r", {{"a"}, {"b"}}},
    {"LF", "a\nb\n", {{"a"}, {"b"}}},
    {"mixed line ends", "a\r\nb\nc\rd", {{"a"}, {"b"}, {"c"}, {"d"}}},
    {"LF CR is two line ends", "a\n\rb", {{"a"}, {}, {"b"}}},
    {"CR CR LF", "a\r\r\nb", {{"a"}, {}, {"b"}}},
    {"empty lines", "\n\r\n\r", {{}, {}, {}}},
    {"line of spaces", "  \n", {{"  "}}},
    {"trailing comma", "a,\n", {{"a", ""}}},
    {"trailing comma at the end", "a,", {{"a", ""}}},
    {"only commas", ",,\n", {{"", "", ""}}},
    {"comma then CR LF", ",\r\nx", {{"", ""}, {"x"}}},
    {"quoted field", "\"a,b\",c\n", {{"a,b", "c"}}},
    {"quoted line ends kept", "\"1\r\n2\r3\n4\",x\r\n", {{"1\r\n2\r3\n4", "x"}}},
    {"doubled quotes", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}},
    {"empty quoted field", "\"\",\"\"\n", {{"", ""}}},
    {"quoted then CR", "\"a\"\rb", {{"a"}, {"b"}}},
    {"quoted at the end", "\"a\"", {{"a"}}},
    {"quote inside unquoted", "a\"b\",c\n", {{"a\"b\"", "c"}}},
    {"space before quote", "a, \"b,c\"\n", {{"a", " \"b", "c\""}}},
    {"text after closing quote", "\"ab\"cd\"e,f\n", {{"abcd\"e", "f"}}},
    {"doubled quote after closing", "\"a\"x\"\"\n", {{"ax\"\""}}},
    {"quote opens at record start", "\"\"\"\"\n", {{"\""}}},
    {"unclosed quote runs to the end", "a,\"b\nc,d\r\n", {{"a", "b\nc,d\r\n"}}},
    {"unclosed empty quote", "\"", {{""}}},
    {"quote in quoted at the end", "\"a\"\"", {{"a\""}}},
    {"ordinary characters",
     std::string("a\0b\vc\fd,\xC2\x85,\xE2\x80\xA8\xE2\x80\xA9\n", 18),
     {{std::string("a\0b\vc\fd", 7), "\xC2\x85", "\xE2\x80\xA8\xE2\x80\xA9"}}},
    {"long unquoted run",
     std::string(100, 'x') + "," + std::string(50, 'y'),
     {{std::string(100, 'x'), std::string(50, 'y')}}},
    {"candle line",
     "2024.01.05,12:30,1.1,1.2,1.0,1.15,42\r\n",
     {{"2024.01.05", "12:30", "1.1", "1.2", "1.0", "1.15", "42"}}},
};

TEST(RecordSplitter, Cases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_all(c.input, Mode::bytewise).records, c.expected);
    EXPECT_EQ(split_all(c.input, Mode::fast).records, c.expected);
  }
}

// Every cut of the text into two blocks, and blocks of one to three bytes,
// give the same records as the whole text at once, on both paths.
TEST(RecordSplitter, BlockBoundariesDoNotMatter) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Whole results are compared with this one, so offsets must count from the start of the text
    // and not of the block.
    const Result whole = split_all(c.input, Mode::bytewise);
    for (std::size_t block = 1; block <= 3; ++block) {
      EXPECT_EQ(split_all(c.input, Mode::fast, block), whole) << "block " << block;
      EXPECT_EQ(split_all(c.input, Mode::bytewise, block), whole) << "block " << block;
    }
    // Both pieces are non-empty, so texts shorter than two bytes have no cut to try.
    for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
      // A new splitter for each cut, because it carries an unfinished record from one call to the
      // next.
      RecordSplitter splitter(1000);
      Records records;
      for (std::string_view input :
           {std::string_view(c.input).substr(0, cut), std::string_view(c.input).substr(cut)}) {
        while (!input.empty()) {
          if (splitter.split(input) == SplitStatus::record) {
            records.emplace_back(splitter.fields().begin(), splitter.fields().end());
          }
        }
      }
      if (splitter.finish() == SplitStatus::record) {
        records.emplace_back(splitter.fields().begin(), splitter.fields().end());
      }
      EXPECT_EQ(records, whole.records) << "cut at " << cut;
    }
  }
}

// Fast and reference paths agree on offsets, joined text, quote flags, line
// ends inside records and field limit failures, over every short arrangement of the special bytes.
TEST(RecordSplitter, FastPathMatchesReference) {
  // Seven pieces in runs of zero to five give 1 + 7 + 49 + 343 + 2401 + 16807 = 19608 texts. One
  // piece is a character of two bytes, and the last is a run of ten ordinary ones.
  const std::string alphabet[] = {"a", ",", "\"", "\r", "\n", "\xC3\xA9", "bcdefghijk"};
  std::vector<std::string> inputs = {""};
  std::vector<std::string> level = {""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const auto& prefix : level) {
      for (const auto& piece : alphabet) longer.push_back(prefix + piece);
    }
    // Copied into inputs before the move below, which gives up the contents of longer. The new
    // level is then the set of prefixes for the next length.
    inputs.insert(inputs.end(), longer.begin(), longer.end());
    level = std::move(longer);
  }
  for (const auto& input : inputs) {
    SCOPED_TRACE(input);
    const Result reference = split_all(input, Mode::bytewise);
    ASSERT_EQ(split_all(input, Mode::fast), reference);
    ASSERT_EQ(split_all(input, Mode::fast, 4), reference);
    // A limit this small makes long fields, and their failures, common.
    ASSERT_EQ(split_all(input, Mode::fast, 0, 2), split_all(input, Mode::bytewise, 0, 2));
    // The reference here is given whole, so the failure's offset and the records before it must
    // not depend on the blocks either.
    ASSERT_EQ(split_all(input, Mode::fast, 3, 2), split_all(input, Mode::bytewise, 0, 2));
  }
}

// Whole lines without double quotes are taken in one scan of sixty-four
// bytes at a time: a special byte at every position around those steps, with
// and without commas before it, blocks that cut lines anywhere, and limits at
// and around the line's length.
TEST(RecordSplitter, PlainLinesMatchReference) {
  // Positions up to 139 pass the edges at 64 and 128 bytes.
  for (std::size_t at = 0; at < 140; ++at) {
    for (const char special : {',', '"', '\r', '\n'}) {
      for (const std::string_view filler : {"x", "xyz,"}) {
        std::string line;
        for (std::size_t i = 0; i < at; ++i) line += filler[i % filler.size()];
        line += special;
        line += "y,z";
        // The line returns before CR LF, a lone CR, LF and the end of the text. A quote opens a
        // field when it comes first or follows a comma: with "xyz," and at = 4 it stays open
        // across the line end until the next line's quote closes it.
        const std::string input = line + "\r\n" + line + "\r" + line + "\n,\n\n" + line;
        SCOPED_TRACE(testing::PrintToString(input));
        const Result reference = split_all(input, Mode::bytewise);
        for (const std::size_t block :
             {std::size_t(0), std::size_t(7), std::size_t(16), std::size_t(17)}) {
          ASSERT_EQ(split_all(input, Mode::fast, block), reference) << "block " << block;
        }
        // The line is at + 4 bytes long. With filler "x", a quote and at = 3, the first field is
        // xxx"y, five characters: limits 3 and 4 refuse it, 7 and 8 let it through.
        for (const std::size_t limit : {at, at + 1, at + 4, at + 5}) {
          ASSERT_EQ(split_all(input, Mode::fast, 0, limit),
                    split_all(input, Mode::bytewise, 0, limit))
              << "limit " << limit;
        }
      }
    }
  }
}

TEST(RecordSplitter, JoinedTextAndQuoteFlag) {
  const Result result = split_all("a,,b\r\n\"x\",y\nc\"d,e\n,\n", Mode::fast);
  EXPECT_EQ(result.joined, (std::vector<std::string>{"a,,b", "x,y", "c\"d,e", ","}));
  // The third record is flagged although its quote is ordinary text within c"d; the flag tells
  // that a quote occurred, not that a field was quoted.
  EXPECT_EQ(result.quoted, (std::vector<bool>{false, true, true, false}));
  // Byte positions with quotes and line ends counted: "a,,b" and its CR LF take six bytes, so the
  // second record starts at 6.
  EXPECT_EQ(result.offsets, (std::vector<std::uint64_t>{0, 6, 12, 18}));
}

struct LimitCase {
  const char* name;
  std::string input;
  bool too_long;
  // Where the refused field starts, in bytes from the start of the text, at its opening quote if
  // it has one. Checked only when too_long is set.
  std::uint64_t fault_offset;
};

// With a limit of 4 characters.
TEST(RecordSplitter, FieldLimit) {
  // The limit holds for each field's content, not for the record, so twelve commas pass. Ten
  // quotes are an opening one, a closing one and four doubled pairs, hence four characters; CR and
  // LF inside quotes count one each.
  const LimitCase cases[] = {
      {"at the limit", "abcd,x\n", false, 0},
      {"one over", "abcd,abcde\n", true, 5},
      {"one over at the end", "x\nabcde", true, 2},
      {"characters, not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9,x\n", false, 0},
      {"five two-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true, 0},
      {"four-byte characters", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
       false, 0},
      {"doubled quotes count once", "\"\"\"\"\"\"\"\"\"\"\n", false, 0},
      {"quoted with line ends", "a,\"\r\n\r\n\"\n", false, 0},
      {"quoted over the limit", "a,\"\r\n\r\nx\"\n", true, 2},
      {"unclosed quote runs past the limit", "a\n\"b\nc\nd", true, 2},
      {"text after closing quote", "\"ab\"cde", true, 0},
      {"empty fields", ",,,,,,,,,,,,\n", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Mode mode : {Mode::fast, Mode::bytewise}) {
      // Blocks of one byte also cut the characters of several bytes apart, and the count must
      // still come out the same.
      for (const std::size_t block : {std::size_t(0), std::size_t(1)}) {
        const Result result = split_all(c.input, mode, block, 4);
        EXPECT_EQ(result.too_long, c.too_long);
        if (c.too_long) {
          EXPECT_EQ(result.fault_offset, c.fault_offset);
        }
      }
    }
  }
}

}  // namespace
}  // namespace talvorin
