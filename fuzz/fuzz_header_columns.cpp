// A file read with its columns found: a header that the input picks (the
// names of common exports, in any order the input says) before the file's
// bytes, read with --layout auto or a profile, through the reader's own path
// (CandleScanner, fed in blocks cut where the input says), checking that:
// - no input crashes or hangs it; a failure is a message naming the file;
// - the canonical output (every row as handed on, CR LF after each) read
//   back in the default layout gives the same rows: timestamps and fields;
// - the rows and the failure are the same with the whole input in one block,
//   with the fixed-form fast path off (the general way, its reference), and
//   with plain lines' rows taken many at once, as the merge's inputs take them;
// - the layout found, given with its columns (as --columns names them, read
//   back by parse_columns), gives the same rows and failure.
//
// Input layout: one header byte, up to three block lengths, then the file's
// bytes.
//   header bits 0-1  how many block-length bytes follow (0: one block)
//   header bits 2-5  the header line put first: kHeaders[n], or none (0)
//   header bit 6     the header's names turned by the file's first byte
//   header bit 7     read as the profile kProfiles[first byte % 8], not auto
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "blocked_input.h"
#include "merge/candle_columns.h"
#include "merge/candle_layout.h"
#include "merge/candle_scanner.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"

namespace {

using talvorin::CandleLayout;
using talvorin::CandleRecordView;
using talvorin::CandleScanner;
using talvorin::CandleSink;
using talvorin::CandleTime;
using talvorin::InputLayout;

constexpr std::array<std::string_view, 16> kHeaders = {
    "",
    "begin,open,close,high,low,volume",
    "Date,Time,Open,Close,High,Low,Volume",
    "date,close,volume,open,high,low",
    "Datetime,Open,High,Low,Close,Adj Close,Volume",
    "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>,<OPENINT>",
    "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>",
    "unix,date,symbol,open,high,low,close,Volume BTC,Volume USDT,tradecount",
    "time,open,high,low,close",
    "Gmt time,Open,High,Low,Close,Volume",
    "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"",
    "Date,\"EUR/USD(Open, Ask)\",\"EUR/USD(High, Ask)\",\"EUR/USD(Low, Ask)\","
    "\"EUR/USD(Close, Ask)\",\"EUR/USD(Open, Bid)\"",
    "Symbol;Time;Close;Open;High;Low;Note",
    "Date,Open,High,Low,Close,Volume",
    "timestamp,o,h,l,c,v",
    "x,y,Datetime,Close,Adj Close,Open,High,Low,Volume",
};
constexpr std::array<const char*, 8> kProfiles = {"tradingview", "finam",     "moex",   "mt5",
                                                  "yahoo",       "investing", "nasdaq", "bitfinex"};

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
    std::string text(record.normal_text);
    if (text.empty() && record.rest.empty()) talvorin::append_candle_record(text, record.fields);
    if (!record.rest.empty())
      text = std::string(record.fields[0]) + "," + std::string(record.fields[1]) +
             std::string(record.rest);
    if (at_once) {
      keys.push_back(record.datetime.key());
      texts.push_back(text);
    }
    rows.push_back(Row{record.datetime, text, {record.fields.begin(), record.fields.end()}});
  }
  void on_layout(const CandleLayout& told) override {
    layout_told = true;
    layout = told;
  }
  // As the merge's inputs take them: the rows of plain lines many at once.
  [[nodiscard]] auto takes_fixed_form_rows() const -> bool override { return at_once; }
  void on_fixed_form_rows(std::span<const talvorin::FixedFormRow> taken,
                          std::uint64_t /*first_line*/) override {
    for (const talvorin::FixedFormRow& row : taken) {
      keys.push_back(row.key);
      texts.emplace_back(row.text, row.size);
    }
  }

  bool at_once = false;
  std::vector<std::uint64_t> keys;  // of every row, when at_once
  std::vector<std::string> texts;
  std::vector<Row> rows;
  bool layout_told = false;
  CandleLayout layout;
};

auto scan(std::string_view stream, const std::vector<std::size_t>& lengths,
          const InputLayout& layout, KeepingSink& sink, bool fast = true) -> std::string {
  CandleScanner scanner("fuzz.csv", sink, layout);
  scanner.set_fixed_form_lines(fast);
  return talvorin::fuzzing::feed_in_blocks(scanner, stream, lengths);
}

// The header's names in another order: rotated by `turn` places.
auto turned(std::string_view header, unsigned turn) -> std::string {
  const char separator = header.find('\t') != std::string_view::npos  ? '\t'
                         : header.find(';') != std::string_view::npos ? ';'
                                                                      : ',';
  std::vector<std::string> names;
  std::string name;
  bool quoted = false;
  for (const char c : header) {
    if (c == '"') quoted = !quoted;
    if (c == separator && !quoted) {
      names.push_back(name);
      name.clear();
      continue;
    }
    name.push_back(c);
  }
  names.push_back(name);
  std::rotate(names.begin(), names.begin() + turn % names.size(), names.end());
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out.push_back(separator);
    out += names[i];
  }
  return out;
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  if (size == 0) return 0;
  const auto [header, lengths, body] = talvorin::fuzzing::blocked_input(data, size);
  const unsigned first = body.empty() ? 0 : static_cast<unsigned char>(body.front());
  std::string file;
  const std::string_view names = kHeaders[(header >> 2) & 15u];
  if (!names.empty())
    file = ((header & 64u) != 0 ? turned(names, first) : std::string(names)) + "\n";
  file += body;

  InputLayout layout{true, {}};
  if ((header & 128u) != 0) {
    const auto profile = talvorin::parse_input_layout(kProfiles[first % kProfiles.size()]);
    require(profile && profile->profile, "the fuzzer's profiles are names");
    layout = *profile;
  }
  KeepingSink sink;
  const std::string failure = scan(file, lengths, layout, sink);
  require(failure.empty() || failure.starts_with("fuzz.csv: "), "a failure names the file");
  KeepingSink whole;
  require(scan(file, {}, layout, whole) == failure, "the same failure whatever the blocks");
  if (!failure.empty()) return 0;
  require(whole.rows == sink.rows, "the same rows whatever the blocks");
  KeepingSink general;
  require(scan(file, lengths, layout, general, false) == failure,
          "the general way fails as the fast path does");
  require(general.rows == sink.rows, "the general way gives the fast path's rows");

  KeepingSink at_once;
  at_once.at_once = true;
  require(scan(file, lengths, layout, at_once) == failure, "rows at once fail alike");
  require(at_once.keys.size() == sink.rows.size(), "rows at once are as many");
  for (std::size_t i = 0; i < sink.rows.size(); ++i) {
    require(at_once.keys[i] == sink.rows[i].datetime.key(), "a row at once has its key");
    require(at_once.texts[i] == sink.rows[i].text, "a row at once has its text");
  }

  // The canonical output, read back in the default layout.
  std::string output;
  for (const Row& row : sink.rows) output += row.text + "\r\n";
  KeepingSink again;
  require(scan(output, {}, InputLayout{}, again).empty(), "the output reads back");
  require(again.rows.size() == sink.rows.size(), "the output reads back row for row");
  for (std::size_t i = 0; i < again.rows.size(); ++i) {
    require(again.rows[i].datetime == sink.rows[i].datetime, "a row reads back with its time");
    require(again.rows[i].fields == sink.rows[i].fields, "a row reads back with its fields");
  }

  if (sink.layout_told && sink.layout.columns.mapped) {
    // The columns found, named as --columns names them, read back alike.
    const auto named = talvorin::parse_columns(talvorin::columns_name(sink.layout.columns));
    require(named.columns.has_value(), "the columns found have a name");
    require(named.columns->at == sink.layout.columns.at, "the columns' name reads back");
    InputLayout given{false, sink.layout};
    given.layout.columns = *named.columns;
    KeepingSink by_name;
    require(scan(file, {}, given, by_name).empty(), "the columns found, given, read");
    require(by_name.rows == sink.rows, "the columns found, given, give the same rows");
  }
  return 0;
}
