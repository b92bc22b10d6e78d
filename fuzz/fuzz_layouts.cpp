// Arbitrary bytes read in a layout, found (--layout auto) or given, through
// the reader's own path (CandleScanner, fed in blocks cut where the input
// says), checking that:
// - no input crashes or hangs it; a failure is a message naming the file;
// - every row it gives, written as it is handed on (normal_text, CR LF), reads
//   back in the default layout as one row with the same fields and timestamp;
// - the layout is told once, before the first row; a file read in the layout
//   found gives the same rows and failure as with that layout given;
// - the rows and the failure are the same with the whole input in one block;
// - for comma-separated records without quotes, CanonicalRow::build_joined
//   (the fast path) gives the text and fields that build gives;
// - the layout given, and the layout found, read back by name as themselves
//   (parse_layout of layout_name).
//
// Input layout: one header byte, up to three block lengths, then the file's
// bytes.
//   header bits 0-1  how many block-length bytes follow (0: one block)
//   header bits 2-7  the layout: 0-3 auto, 4-15 kLayouts[n - 4], else
//                    kTimeForms[n - 16] (the forms of dates alone, month
//                    names, H hours, fractions, offsets and epoch units)
//   block lengths    1 to 256 bytes each, used in turn
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocked_input.h"
#include "merge/candle_layout.h"
#include "merge/candle_reader.h"
#include "merge/candle_scanner.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"
#include "merge/record_splitter.h"

namespace {

using talvorin::CandleLayout;
using talvorin::CandleRecordView;
using talvorin::CandleScanner;
using talvorin::CandleSink;
using talvorin::CandleTime;
using talvorin::InputLayout;

constexpr std::array<const char*, 12> kLayouts = {"YYYY.MM.DD,HH:MM",
                                                  "YYYY-MM-DD HH:MM:SS",
                                                  "DD.MM.YYYY,HH:MM:SS",
                                                  "MM/DD/YYYY,HH:MM",
                                                  "YYYYMMDD;HHMMSS",
                                                  "epoch-s",
                                                  "epoch-ms",
                                                  "YYYY.MM.DD\\tHH:MM:SS",
                                                  "DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma",
                                                  "YYYY-MM-DDTHH:MM:SSZ",
                                                  "YYYY.MM.DD;HH:MM",
                                                  "DDMMYYYY HHMM\\t"};
constexpr std::array<const char*, 16> kTimeForms = {"YYYY-MM-DD+date-only",
                                                    "YYYY.MM.DD+date-only",
                                                    "Mon DD, YYYY+date-only",
                                                    "DD-Mon-YYYY,HH:MM",
                                                    "YYYY-MM-DDTHH:MM:SS+HH:MM",
                                                    "YYYY-MM-DD HH:MM:SS+HHMM;",
                                                    "YYYY-MM-DD HH:MM:SS.ffffff",
                                                    "YYYY-MM-DDTHH:MM:SS.fffffffffZ",
                                                    "YYYY.MM.DD,H:MM:SS",
                                                    "YYYY-MM-DD H:MM:SS+HH:MM",
                                                    "epoch-us",
                                                    "epoch-ns",
                                                    "epoch-auto",
                                                    "epoch-auto;+decimal-comma",
                                                    "DD.MM.YYYY+date-only;+decimal-comma",
                                                    "YYYY-MM-DD HH:MM:SS.f"};

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

struct Row {
  CandleTime datetime;
  std::string text;
  std::vector<std::string> fields;
  friend auto operator==(const Row&, const Row&) -> bool = default;
};

class KeepingSink final : public CandleSink {
 public:
  void on_row(const CandleRecordView& record) override {
    require(layout_told, "the layout is told before the first row");
    // Only a default-layout row with a double quote comes without its output
    // form, or without the rest of it after a time written anew.
    require(!record.normal_text.empty() || !record.rest.empty() || layout.is_default(),
            "a row comes with its output form");
    std::string text(record.normal_text);
    if (text.empty()) talvorin::append_candle_record(text, record.fields);
    if (!record.rest.empty()) {
      require(text == std::string(record.fields[0]) + "," + std::string(record.fields[1]) +
                          std::string(record.rest),
              "a row's time and rest make its output form");
    }
    rows.push_back(Row{record.datetime, text, {record.fields.begin(), record.fields.end()}});
  }
  void on_layout(const CandleLayout& told) override {
    require(!layout_told, "the layout is told once");
    layout_told = true;
    layout = told;
  }

  std::vector<Row> rows;
  bool layout_told = false;
  CandleLayout layout;
};

auto scan(std::string_view stream, const std::vector<std::size_t>& lengths,
          const InputLayout& layout, KeepingSink& sink) -> std::string {
  CandleScanner scanner("fuzz.csv", sink, layout);
  return talvorin::fuzzing::feed_in_blocks(scanner, stream, lengths);
}

// Each row, written as handed on, read in the default layout.
void check_read_back(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    KeepingSink again;
    require(scan(row.text + "\r\n", {}, InputLayout{}, again).empty(), "a row reads back");
    require(again.rows.size() == 1, "a row reads back as one row");
    require(again.rows[0].datetime == row.datetime, "a row reads back with its timestamp");
    require(again.rows[0].fields == row.fields, "a row reads back with its fields");
  }
}

// The canonical rewrite's fast path against its reference, on every record
// of the stream split with commas that has no quote and reads in `layout`.
void check_fast_rewrite(std::string_view stream, const CandleLayout& layout) {
  talvorin::RecordSplitter splitter(talvorin::kMaxFieldChars);
  const talvorin::LayoutTimeReader reader(layout);
  talvorin::CanonicalRow plain;
  talvorin::CanonicalRow fast;
  while (true) {
    talvorin::SplitStatus status = splitter.split(stream);
    if (status == talvorin::SplitStatus::no_record) status = splitter.finish();
    if (status != talvorin::SplitStatus::record) return;
    const auto fields = splitter.fields();
    if (splitter.had_quote() || fields.size() < layout.min_fields()) continue;
    const talvorin::LayoutReading reading = reader.read(fields);
    if (reading.status != talvorin::LayoutReading::Status::ok) continue;
    plain.build(layout, reading.time, fields);
    fast.build_joined(layout, reading.time, fields, splitter.joined());
    require(std::string(fast.fields()[0]) + "," + std::string(fast.fields()[1]) +
                    std::string(fast.rest()) ==
                plain.text(),
            "the fast rewrite's time and rest make the plain one's text");
    require(splitter.joined().substr(fast.time_bytes()) == fast.rest(),
            "the rest stands after the time columns");
    require(std::equal(fast.fields().begin(), fast.fields().end(), plain.fields().begin(),
                       plain.fields().end()),
            "the fast rewrite gives the plain one's fields");
  }
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  if (size == 0) return 0;
  const auto [header, lengths, stream] = talvorin::fuzzing::blocked_input(data, size);
  const unsigned choice = (header >> 2) & 63u;
  InputLayout layout{true, {}};
  if (choice >= 4) {
    const char* const name =
        choice < 16 ? kLayouts[choice - 4] : kTimeForms[(choice - 16) % kTimeForms.size()];
    const auto given = talvorin::parse_layout(name);
    require(given.has_value(), "the fuzzer's layouts are names");
    require(talvorin::parse_layout(talvorin::layout_name(*given)) == given,
            "a layout given reads back by its name");
    layout = InputLayout{false, *given};
  }

  KeepingSink sink;
  const std::string failure = scan(stream, lengths, layout, sink);
  require(failure.empty() || failure.starts_with("fuzz.csv: "), "a failure names the file");
  check_read_back(sink.rows);
  // Rows before a failure are dropped by the caller, and how many came
  // depends on the blocks when the layout is found: compare them only after
  // a read that succeeded.
  KeepingSink whole;
  require(scan(stream, {}, layout, whole) == failure, "the same failure whatever the blocks");
  require(!failure.empty() || whole.rows == sink.rows, "the same rows whatever the blocks");
  if (layout.automatic && sink.layout_told) {
    // The name gives the time form and the separator; the columns, the
    // profile and "none found" are told beside it.
    talvorin::CandleLayout named = sink.layout;
    named.columns = {};
    named.profile = talvorin::CandleLayout::kNoProfile;
    named.none_found = false;
    require(talvorin::parse_layout(talvorin::layout_name(sink.layout)) == named,
            "the layout found reads back by its name");
    KeepingSink given;
    require(scan(stream, {}, InputLayout{false, sink.layout}, given) == failure,
            "the layout found, given, fails alike");
    require(!failure.empty() || given.rows == sink.rows,
            "the layout found, given, gives the same rows");
  }
  if (!layout.automatic && layout.layout.separator == ',' && !layout.layout.default_time)
    check_fast_rewrite(stream, layout.layout);
  return 0;
}
