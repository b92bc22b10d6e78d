// Exports read by their columns: a header's names, a profile, or --columns;
// each sample gives its canonical rows and what the scanner tells of the
// layout found. Also the column lists, the header rules and the price
// checks on their own, and the mapped fast path beside the general way.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "merge/candle_columns.h"
#include "merge/candle_layout.h"
#include "merge/candle_scanner.h"
#include "merge/export_profiles.h"
#include "merge/header_columns.h"
#include "merge/price_order.h"
#include "merge/record_splitter.h"
#include "merge/support/scanned.h"

namespace talvorin {
namespace {

// What a scanner hands over: each row's output form, the lines skipped,
// and the layout told as "LAYOUT | COLUMNS | PROFILE".
struct Scanned {
  // In the order the scanner gave them, which is the order of the input: exports with the newest
  // candle first stay that way.
  std::vector<std::string> rows;
  std::vector<std::uint64_t> skipped;
  // Stays empty if the scanner never calls on_layout.
  std::string told;
  CandleLayout layout;
  // Empty when the whole input was read without an error.
  std::string error;
};

// Writes into a Scanned owned by the caller, which must outlive the sink. In scan() the result is
// declared before the sink for that reason.
class ScannedSink final : public CandleSink {
 public:
  explicit ScannedSink(Scanned& out) : out_(out) {}
  // A record comes in one of two forms. With an empty rest, normal_text is the whole output row.
  // Otherwise the row is date, comma, time and then rest, which has to bring its own leading comma
  // because none is added here: "2024.01.02" and "10:00" with ",1.10,1.20" give
  // "2024.01.02,10:00,1.10,1.20".
  void on_row(const CandleRecordView& record) override {
    out_.rows.emplace_back(record.rest.empty()
                               ? std::string(record.normal_text)
                               : std::string(record.fields[0]) + "," +
                                     std::string(record.fields[1]) + std::string(record.rest));
    // Whatever form the input's time had, epoch seconds included, the first two fields must read
    // back as the same moment the record carries. A failure here leaves on_row but does not stop
    // the scan, so the row comparison afterwards still runs.
    ASSERT_EQ(parse_candle_time(record.fields[0], record.fields[1]), record.datetime);
  }
  void on_skipped(const SkippedRecord& record) override { out_.skipped.push_back(record.line); }
  // Builds one line with three parts, so a test can check the whole finding with a single string.
  // When nothing was found, that takes the place of the layout's name alone, and the other two
  // parts still follow: "none found | by position | no profile".
  void on_layout(const CandleLayout& layout) override {
    out_.layout = layout;
    out_.told = layout.none_found ? "none found" : layout_name(layout);
    out_.told += " | ";
    // The columns are spelled out when they are mapped. Unmapped columns mean the fields are taken
    // in the order they stand.
    out_.told += layout.columns.mapped ? columns_name(layout.columns) : "by position";
    out_.told += " | ";
    // The profile is an index into kExportProfiles, and a value at or past the end of the table
    // means that no profile applies. The bound must be checked before the table is read.
    out_.told += layout.profile < kExportProfiles.size()
                     ? std::string(kExportProfiles[layout.profile].name)
                     : "no profile";
  }

 private:
  Scanned& out_;
};

// The default block is 1 MiB, so a short sample arrives in one piece. A small block cuts the text
// inside records and fields. With fast false the fixed-form path is switched off, and the general
// way can serve as the reference for the other.
auto scan(const std::string& text, const InputLayout& layout, std::size_t block = 1 << 20,
          bool fast = true) -> Scanned {
  Scanned out;
  ScannedSink sink(out);
  CandleScanner scanner("in.csv", sink, layout);
  // Set before the first byte is fed, so that the whole input is read the same way.
  scanner.set_fixed_form_lines(fast);
  out.error = testing::feed_in_blocks(scanner, text, block);
  return out;
}

// The first member turns detection on; the empty second one gives no layout in advance.
auto automatic() -> InputLayout { return InputLayout{true, {}}; }
// A name that is not a profile is recorded as a failure, and the default InputLayout is returned
// in its place, so the test goes on without reading an empty optional.
auto profile(std::string_view name) -> InputLayout {
  const auto layout = parse_input_layout(name);
  EXPECT_TRUE(layout && layout->profile) << name;
  return layout.value_or(InputLayout{});
}
// Detection is off: both the layout of the time and the columns come from the caller, as with
// --layout and --columns together.
auto given(std::string_view layout_text, std::string_view columns) -> InputLayout {
  InputLayout layout{false, parse_layout(layout_text).value_or(CandleLayout{})};
  layout.columns = parse_columns(columns).columns;
  EXPECT_TRUE(layout.columns) << columns;
  return layout;
}
// Detection stays on for the layout of the time while the columns are fixed, so neither the header
// nor the prices may choose others.
auto auto_with(std::string_view columns) -> InputLayout {
  InputLayout layout{true, {}};
  layout.columns = parse_columns(columns).columns;
  return layout;
}

// TradingView's chart export: time, the prices, fourteen indicator columns,
// Volume as the 20th field, then fourteen more (34 in all).
auto tradingview_sample() -> std::string {
  std::string header = "time,open,high,low,close";
  std::string row = "1704189600,1.10,1.20,1.00,1.15";
  // Each plot's value is its own number, so a field that is lost or put in the wrong place can be
  // told from the failing row.
  for (int i = 1; i <= 14; ++i) {
    header += ",Plot" + std::to_string(i);
    row += "," + std::to_string(i);
  }
  // Fourteen plots after the five leading fields make this the 20th field. Its value 777 lies
  // outside the plots' 1 to 28, so the two cannot be confused.
  header += ",Volume";
  row += ",777";
  for (int i = 15; i <= 28; ++i) {
    header += ",Plot" + std::to_string(i);
    row += "," + std::to_string(i);
  }
  return header + "\n" + row + "\n";
}

// The row expected for tradingview_sample(). 1704189600 is 2024-01-02 10:00 UTC, the volume moves
// forward to the seventh field, and the plots on either side of it close up and keep their order,
// 1 to 28.
auto tradingview_row() -> std::string {
  std::string row = "2024.01.02,10:00,1.10,1.20,1.00,1.15,777";
  for (int i = 1; i <= 28; ++i) row += "," + std::to_string(i);
  return row;
}

// A canonical row is date, time, open, high, low, close, volume, then the remaining fields in
// input order. So 1.10,1.15,1.20,1.05 under open, close, high, low comes out as
// 1.10,1.20,1.05,1.15. With mapped columns a missing volume leaves an empty seventh field, which
// keeps later fields in place. A time with an offset is converted: 09:30 at -05:00 is written
// 14:30.
TEST(ExportColumns, EachSampleGivesItsCanonicalRows) {
  struct Case {
    const char* name;
    std::string input;
    InputLayout layout;
    std::vector<std::string> rows;
    // The list of columns ends at the last one that has a role. Fields after it get no skip here,
    // though they are still written at the end of the row.
    std::string told;
  };
  const std::string tail = "\n";
  // clang-format off
  const Case cases[] = {
      {"MOEX candles: open, close, high, low",
       "begin,open,close,high,low,volume\n"
       "2024-01-02 10:00:00,1.10,1.15,1.20,1.05,100\n"
       "2024-01-02 10:01:00,1.15,1.12,1.16,1.11,50\n",
       automatic(),
       {"2024.01.02,10:00,1.10,1.20,1.05,1.15,100", "2024.01.02,10:01,1.15,1.16,1.11,1.12,50"},
       "YYYY-MM-DD HH:MM:SS | datetime,open,close,high,low,volume | moex"},
      {"Bitfinex: open, close, high, low under an Open,High,Low,Close header",
       "Date,Open,High,Low,Close,Volume\n"
       "1704189600000,1.10,1.15,1.20,1.05,100\n"
       "1704189660000,1.15,1.12,1.16,1.11,50\n"
       "1704189720000,1.12,1.13,1.14,1.10,70\n",
       automatic(),
       {"2024.01.02,10:00,1.10,1.20,1.05,1.15,100", "2024.01.02,10:01,1.15,1.16,1.11,1.12,50",
        "2024.01.02,10:02,1.12,1.14,1.10,1.13,70"},
       "epoch-ms | datetime,open,close,high,low,volume | no profile"},
      {"TradingView: Volume the 20th of 34 fields", tradingview_sample(), automatic(),
       {tradingview_row()}, "epoch-s | datetime,open,high,low,close,skip,skip,skip,skip,skip,"
       "skip,skip,skip,skip,skip,skip,skip,skip,skip,volume | tradingview"},
      {"ask and bid side by side: the ask's prices, no volume",
       "Date,\"EUR/USD(Open, Ask)\",\"EUR/USD(High, Ask)\",\"EUR/USD(Low, Ask)\","
       "\"EUR/USD(Close, Ask)\",\"EUR/USD(Open, Bid)\",\"EUR/USD(High, Bid)\","
       "\"EUR/USD(Low, Bid)\",\"EUR/USD(Close, Bid)\"\n"
       "13.01.2024 10:00:00.000,1.1012,1.1022,1.1002,1.1017,1.1010,1.1020,1.1000,1.1015\n",
       automatic(),
       {"2024.01.13,10:00,1.1012,1.1022,1.1002,1.1017,,1.1010,1.1020,1.1000,1.1015"},
       "DD.MM.YYYY HH:MM:SS.mmm | datetime,open,high,low,close | no profile"},
      {"CryptoDataDownload: a URL first, unix in ms, two volumes",
       "https://www.CryptoDataDownload.com\n"
       "unix,date,symbol,open,high,low,close,Volume BTC,Volume USDT,tradecount\n"
       "1704189660000,2024-01-02 10:01:00,BTC/USDT,42050,42200,42000,42100,2.5,105000,200\n"
       "1704189600000,2024-01-02 10:00:00,BTC/USDT,42000,42100,41900,42050,1.5,63000,120\n",
       automatic(),
       {"2024.01.02,10:01,42050,42200,42000,42100,2.5,2024-01-02 10:01:00,BTC/USDT,105000,200",
        "2024.01.02,10:00,42000,42100,41900,42050,1.5,2024-01-02 10:00:00,BTC/USDT,63000,120"},
       "epoch-ms | datetime,skip,skip,open,high,low,close,volume | cryptodatadownload"},
      {"Nasdaq's order: close and volume before open",
       "date,close,volume,open,high,low\n2024-01-02 10:00:00,1.15,300,1.10,1.20,1.00\n",
       automatic(), {"2024.01.02,10:00,1.10,1.20,1.00,1.15,300"},
       "YYYY-MM-DD HH:MM:SS | datetime,close,volume,open,high,low | no profile"},
      {"Yahoo: Adj Close before Volume, kept after it",
       "Datetime,Open,High,Low,Close,Adj Close,Volume\n"
       "2024-01-02 10:00:00,1.10,1.20,1.00,1.15,1.14,300\n",
       automatic(), {"2024.01.02,10:00,1.10,1.20,1.00,1.15,300,1.14"},
       "YYYY-MM-DD HH:MM:SS | datetime,open,high,low,close,skip,volume | no profile"},
      {"Stooq: ticker and period first, open interest last",
       "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>,<OPENINT>\n"
       "EURUSD,1,20240102,100000,1.10,1.20,1.00,1.15,10,0\n",
       automatic(), {"2024.01.02,10:00,1.10,1.20,1.00,1.15,10,EURUSD,1,0"},
       "YYYYMMDD,HHMMSS | skip,skip,date,time,open,high,low,close,volume | stooq"},
      {"Finam: the same without open interest",
       "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\n"
       "EURUSD,1,20240102,100000,1.10,1.20,1.00,1.15,10\n",
       automatic(), {"2024.01.02,10:00,1.10,1.20,1.00,1.15,10,EURUSD,1"},
       "YYYYMMDD,HHMMSS | skip,skip,date,time,open,high,low,close,volume | finam"},
      {"Investing: Price is the close, Vol. the volume",
       "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"\n"
       "\"2024-01-02 10:00:00\",\"1.15\",\"1.10\",\"1.20\",\"1.00\",\"1.5K\",\"0.5%\"\n",
       automatic(), {"2024.01.02,10:00,1.10,1.20,1.00,1.15,1.5K,0.5%"},
       "YYYY-MM-DD HH:MM:SS | datetime,close,open,high,low,volume | no profile"},
      {"no volume column: written empty",
       "time,open,high,low,close\n2024-01-02T10:00:00Z,1,2,0.5,1.5\n", automatic(),
       {"2024.01.02,10:00,1,2,0.5,1.5,"},
       "YYYY-MM-DDTHH:MM:SSZ | datetime,open,high,low,close | no profile"},
      {"MT5: tabs, by position, the profile named",
       "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"
       "2024.01.02\t10:00:00\t1.1\t1.2\t1.0\t1.15\t44\t0\t3\n",
       automatic(), {"2024.01.02,10:00,1.1,1.2,1.0,1.15,44,0,3"},
       "YYYY.MM.DD\\tHH:MM:SS | by position | mt5"},
      {"Dukascopy: Gmt time, by position",
       "Gmt time,Open,High,Low,Close,Volume\n13.01.2024 10:00:00.000,1.1,1.2,1.0,1.15,12.5\n",
       automatic(), {"2024.01.13,10:00,1.1,1.2,1.0,1.15,12.5"},
       "DD.MM.YYYY HH:MM:SS.mmm | by position | dukascopy"},
      {"a header in the default layout, reordered, under auto",
       "Date,Time,Open,Close,High,Low,Volume\n2024.01.02,10:00,1.1,1.15,1.2,1.0,5\n"
       "2024.01.02,10:01,1.15,1.16,1.2,1.1,6\n",
       automatic(), {"2024.01.02,10:00,1.1,1.2,1.0,1.15,5", "2024.01.02,10:01,1.15,1.2,1.1,1.16,6"},
       "YYYY.MM.DD,HH:MM | date,time,open,close,high,low,volume | no profile"},
      {"a header in the default layout in order: read as ever",
       "Date,Time,Open,High,Low,Close,Volume\n2024.01.02,10:00,1.1,1.2,1.0,1.15,5\n",
       automatic(), {"2024.01.02,10:00,1.1,1.2,1.0,1.15,5"},
       "YYYY.MM.DD,HH:MM | by position | no profile"},
      {"quotes and commas in the other fields, semicolons, decimal commas",
       "Symbol;Time;Close;Open;High;Low;Note\n"
       "EURUSD;2024-01-02 10:00:00;1,15;1,10;1,20;1,00;\"a;b,c\"\n",
       automatic(), {"2024.01.02,10:00,1.10,1.20,1.00,1.15,,EURUSD,\"a;b,c\""},
       "YYYY-MM-DD HH:MM:SS;+decimal-comma | skip,datetime,close,open,high,low | no profile"},
      {"--layout histdata: no header",
       "20240102 100000;1.1;1.2;1.0;1.15;0\n", profile("histdata"),
       {"2024.01.02,10:00,1.1,1.2,1.0,1.15,0"}, "YYYYMMDD HHMMSS; | by position | histdata"},
      {"--layout binance: open time in ms, close time among the others",
       "1704189600000,1.1,1.2,1.0,1.15,10,1704189659999,11,5,3,4,0\n", profile("binance"),
       {"2024.01.02,10:00,1.1,1.2,1.0,1.15,10,1704189659999,11,5,3,4,0"},
       "epoch-auto | by position | binance"},
      {"--layout binance across 2025-01-01: milliseconds, then microseconds",
       "1735689540000,93000,93100,92900,93050,10\n1735689600000000,93050,93200,93000,93100,12\n",
       profile("binance"),
       {"2024.12.31,23:59,93000,93100,92900,93050,10", "2025.01.01,00:00,93050,93200,93000,93100,12"},
       "epoch-auto | by position | binance"},
      {"--layout finam on a file without its header",
       "EURUSD,1,20240102,100000,1.10,1.20,1.00,1.15,10\n", profile("finam"),
       {"2024.01.02,10:00,1.10,1.20,1.00,1.15,10,EURUSD,1"},
       "YYYYMMDD,HHMMSS | skip,skip,date,time,open,high,low,close,volume | finam"},
      {"--layout tradingview: columns by its header", tradingview_sample(), profile("tradingview"),
       {tradingview_row()}, "epoch-s | datetime,open,high,low,close,skip,skip,skip,skip,skip,"
       "skip,skip,skip,skip,skip,skip,skip,skip,skip,volume | tradingview"},
      {"Yahoo daily: a date alone, Adj Close kept after Volume",
       "Date,Open,High,Low,Close,Adj Close,Volume\n"
       "2014-01-02,1.10,1.20,1.00,1.15,1.14,300\n2014-01-03,1.15,1.25,1.05,1.20,1.19,400\n",
       automatic(),
       {"2014.01.02,00:00,1.10,1.20,1.00,1.15,300,1.14",
        "2014.01.03,00:00,1.15,1.25,1.05,1.20,400,1.19"},
       "YYYY-MM-DD+date-only | datetime,open,high,low,close,skip,volume | yahoo"},
      {"Yahoo intraday: Datetime with its own offset, an instant",
       "Datetime,Open,High,Low,Close,Adj Close,Volume\n"
       "2024-01-02 09:30:00-05:00,1.10,1.20,1.00,1.15,1.15,300\n",
       automatic(), {"2024.01.02,14:30,1.10,1.20,1.00,1.15,300,1.15"},
       "YYYY-MM-DD HH:MM:SS+HH:MM | datetime,open,high,low,close,skip,volume | yahoo"},
      {"Investing daily, newest first: days and months alike, the header settles it",
       "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"\n"
       "\"01/03/2014\",\"1.20\",\"1.15\",\"1.25\",\"1.05\",\"1.5K\",\"0.5%\"\n"
       "\"01/02/2014\",\"1.15\",\"1.10\",\"1.20\",\"1.00\",\"1.2K\",\"0.1%\"\n",
       automatic(),
       {"2014.01.03,00:00,1.15,1.25,1.05,1.20,1.5K,0.5%",
        "2014.01.02,00:00,1.10,1.20,1.00,1.15,1.2K,0.1%"},
       "MM/DD/YYYY+date-only | datetime,close,open,high,low,volume | investing"},
      {"Investing's older dates: month names",
       "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"\n"
       "\"Jan 03, 2014\",\"1.20\",\"1.15\",\"1.25\",\"1.05\",\"1.5K\",\"0.5%\"\n",
       automatic(), {"2014.01.03,00:00,1.15,1.25,1.05,1.20,1.5K,0.5%"},
       "Mon DD, YYYY+date-only | datetime,close,open,high,low,volume | investing"},
      {"Nasdaq: date, close, volume, open, high, low, newest first",
       "date,close,volume,open,high,low\n"
       "01/03/2014,1.20,400,1.15,1.25,1.05\n01/02/2014,1.15,300,1.10,1.20,1.00\n",
       automatic(),
       {"2014.01.03,00:00,1.15,1.25,1.05,1.20,400", "2014.01.02,00:00,1.10,1.20,1.00,1.15,300"},
       "MM/DD/YYYY+date-only | datetime,close,volume,open,high,low | nasdaq"},
      {"Nasdaq's own header: Close/Last, dollars kept as written",
       "Date,Close/Last,Volume,Open,High,Low\n01/13/2014,$1.20,400,$1.15,$1.25,$1.05\n",
       automatic(), {"2014.01.13,00:00,$1.15,$1.25,$1.05,$1.20,400"},
       "MM/DD/YYYY+date-only | datetime,close,volume,open,high,low | nasdaq"},
      {"Bitfinex: MTS, open, close, high, low, newest first",
       "MTS,OPEN,CLOSE,HIGH,LOW,VOLUME\n"
       "1704189660000,1.15,1.12,1.16,1.11,50\n1704189600000,1.10,1.15,1.20,1.05,100\n",
       automatic(),
       {"2024.01.02,10:01,1.15,1.16,1.11,1.12,50", "2024.01.02,10:00,1.10,1.20,1.05,1.15,100"},
       "epoch-ms | datetime,open,close,high,low,volume | bitfinex"},
      {"--layout bitfinex: no header, its order by position",
       "1704189600000,1.10,1.15,1.20,1.05,100\n", profile("bitfinex"),
       {"2024.01.02,10:00,1.10,1.20,1.05,1.15,100"},
       "epoch-ms | datetime,open,close,high,low,volume | bitfinex"},
      {"Alpha Vantage intraday, newest first",
       "timestamp,open,high,low,close,volume\n"
       "2024-01-02 19:55:00,1.15,1.16,1.11,1.12,50\n2024-01-02 19:50:00,1.10,1.20,1.05,1.15,100\n",
       automatic(),
       {"2024.01.02,19:55,1.15,1.16,1.11,1.12,50", "2024.01.02,19:50,1.10,1.20,1.05,1.15,100"},
       "YYYY-MM-DD HH:MM:SS | by position | alphavantage"},
      {"Alpha Vantage daily adjusted: a date alone, the other columns kept",
       "timestamp,open,high,low,close,adjusted_close,volume,dividend_amount,split_coefficient\n"
       "2014-01-03,1.15,1.25,1.05,1.20,1.19,400,0.0000,1.0\n",
       automatic(), {"2014.01.03,00:00,1.15,1.25,1.05,1.20,400,1.19,0.0000,1.0"},
       "YYYY-MM-DD+date-only | datetime,open,high,low,close,skip,volume | alphavantage"},
      {"--layout alphavantage reads its daily files too",
       "timestamp,open,high,low,close,volume\n2014-01-03,1.15,1.25,1.05,1.20,400\n",
       profile("alphavantage"), {"2014.01.03,00:00,1.15,1.25,1.05,1.20,400"},
       "YYYY-MM-DD+date-only | by position | alphavantage"},
      {"--columns on a file without a header",
       "2024.01.02,10:00,1.1,1.15,1.2,1.0,5\n",
       given("YYYY.MM.DD,HH:MM", "date,time,open,close,high,low,volume"),
       {"2024.01.02,10:00,1.1,1.2,1.0,1.15,5"},
       "YYYY.MM.DD,HH:MM | date,time,open,close,high,low,volume | no profile"},
      {"--columns with fields skipped",
       "X,1,20240102,100000,1.1,1.2,1.0,1.15,9\n",
       given("YYYYMMDD,HHMMSS", "skip,skip,date,time,open,high,low,close,volume"),
       {"2024.01.02,10:00,1.1,1.2,1.0,1.15,9,X,1"},
       "YYYYMMDD,HHMMSS | skip,skip,date,time,open,high,low,close,volume | no profile"},
      {"--columns under auto is never overridden by the header or the prices",
       "Date,Open,High,Low,Close,Volume\n1704189600000,1.10,1.15,1.20,1.05,100\n",
       auto_with("datetime,open,high,low,close,volume"),
       {"2024.01.02,10:00,1.10,1.15,1.20,1.05,100"},
       "epoch-ms | by position | no profile"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Blocks of 7 bytes cut dates, prices and header names in the middle, so whatever the scanner
    // holds over between feeds must join up again. The result may not depend on where the input
    // was cut.
    for (const std::size_t block : {std::size_t{1} << 20, std::size_t{7}}) {
      // The fixed-form path is an optimisation: with it or without it, the rows and the layout
      // told must be the same.
      for (const bool fast : {true, false}) {
        const Scanned out = scan(c.input, c.layout, block, fast);
        EXPECT_EQ(out.error, "") << c.name;
        EXPECT_EQ(out.rows, c.rows) << c.name << ", blocks of " << block;
        EXPECT_EQ(out.told, c.told) << c.name;
      }
    }
  }
}

// Auto looks past what the first records hold; when nothing reads, it says so.
TEST(ExportColumns, AutoLooksOnAndSaysWhenNothingFits) {
  // Seventy lines that hold no candle. Detection has to go on past them, and they may not appear
  // among the rows.
  std::string preamble;
  for (int i = 1; i <= 70; ++i)
    preamble += "# exported by a tool, line " + std::to_string(i) + "\n";
  // Two candles one minute apart, which read in a single way, so no tie between days and months
  // can arise.
  const std::string rows =
      "2024-01-02 10:00:00,1,2,0.5,1.5,10\n2024-01-02 10:01:00,1,2,0.5,1.5,11\n";
  std::string long_header;
  // Each name takes its number from the length so far, column0 and then column8, so the names
  // differ. The loop stops once the line has reached 20 KiB.
  while (long_header.size() < 20 * 1024)
    long_header += "column" + std::to_string(long_header.size()) + ",";
  // Turns the last comma into the end of the line. The loop has run at least once, so the string
  // is not empty.
  long_header.back() = '\n';
  std::string many_rows;
  // The same two moments 120 times over make 240 rows. The scanner neither drops repeated times
  // nor asks for rising ones, so the full count is expected.
  for (int i = 0; i < 120; ++i) many_rows += rows;
  struct Case {
    const char* name;
    std::string input;
    std::size_t rows;
    // An empty string means that the layout told is not compared for this case.
    std::string told;
  };
  const Case cases[] = {
      {"a 70-line preamble", preamble + rows, 2, "YYYY-MM-DD HH:MM:SS | by position | no profile"},
      {"a 70-line preamble, a long file", preamble + many_rows, 240,
       "YYYY-MM-DD HH:MM:SS | by position | no profile"},
      {"a 20 KB header line", long_header + many_rows, 240,
       "YYYY-MM-DD HH:MM:SS | by position | no profile"},
      {"nothing that reads", "hello world\nfoo,bar\n", 0, "none found | by position | no profile"},
      {"an empty file: nothing to find", "", 0, ""},
  };
  for (const Case& c : cases) {
    // In blocks of 4096 bytes the long header spans at least five feeds before its line ends, so
    // detection must wait for more input.
    const Scanned out = scan(c.input, automatic(), 4096);
    // Finding no layout is not an error of the scan: the case of plain words ends with no rows and
    // a layout told as none found.
    EXPECT_EQ(out.error, "") << c.name;
    EXPECT_EQ(out.rows.size(), c.rows) << c.name;
    if (!c.told.empty()) {
      EXPECT_EQ(out.told, c.told) << c.name;
    }
  }
}

// Days and months alike: a header that names an export settles it for the
// layout that export writes; another header leaves it to --layout-of.
TEST(ExportColumns, AHeaderNamingAnExportSettlesATie) {
  // The column told holds either the layout or the whole error message, since a tie that stays
  // open stops the scan.
  struct Case {
    const char* name;
    std::string input;
    std::string told;  // or the error
  };
  // 01/02/2014 is 2 January or 1 February, and one such record cannot show which. A known header
  // decides only between readings its export really writes: the last case has a known header with
  // months first and slashes, but its dates have dots, so the tie stays and the error names both
  // readings.
  const Case cases[] = {
      {"Dukascopy's header: days first",
       "Gmt time,Open,High,Low,Close,Volume\n02.01.2024 10:00:00.000,1.1,1.2,1.0,1.15,12.5\n",
       "DD.MM.YYYY HH:MM:SS.mmm | by position | dukascopy"},
      {"Investing's header: months first",
       "Date,Price,Open,High,Low,Vol.,Change %\n01/02/2014,1.15,1.10,1.20,1.00,1.2K,0.1%\n",
       "MM/DD/YYYY+date-only | datetime,close,open,high,low,volume | investing"},
      {"a header of no export",
       "Date,Open,High,Low,Close,Volume\n01/02/2014,1.10,1.20,1.00,1.15,300\n",
       "in.csv: cannot tell the layout from the first records, which read alike as "
       "DD/MM/YYYY+date-only and MM/DD/YYYY+date-only: name it with --layout-of "
       "in.csv=LAYOUT"},
      {"Nasdaq's header over dates that are not its own",
       "Date,Close/Last,Volume,Open,High,Low\n02.01.2014,1.20,400,1.15,1.25,1.05\n",
       "in.csv: cannot tell the layout from the first records, which read alike as "
       "DD.MM.YYYY+date-only and MM.DD.YYYY+date-only: name it with --layout-of "
       "in.csv=LAYOUT"},
  };
  for (const Case& c : cases) {
    const Scanned out = scan(c.input, automatic());
    // The error takes precedence, so a case that expects a layout fails with the message itself in
    // the output.
    EXPECT_EQ(out.error.empty() ? out.told : out.error, c.told) << c.name;
  }
}

// The list is read and then named again, which shows how it was understood: time without date
// becomes datetime, and an empty name becomes skip. The time and the four prices are required and
// may be named once; volume may be left out. A refused list gives its problem as text.
TEST(ExportColumns, ColumnListsReadBackAndRefuse) {
  struct Case {
    const char* list;
    std::string name;  // read back, or the problem
  };
  const Case cases[] = {
      {"date,time,open,close,high,low,volume", "date,time,open,close,high,low,volume"},
      {"skip,skip,date,time,open,high,low,close,volume",
       "skip,skip,date,time,open,high,low,close,volume"},
      {"datetime,open,high,low,close", "datetime,open,high,low,close"},
      {"time,open,high,low,close", "datetime,open,high,low,close"},
      {",date,time,open,high,low,close,,volume", "skip,date,time,open,high,low,close,skip,volume"},
      {"date,time,open,open,high,low,close", "open is named twice"},
      {"date,time,open,high,low,close,close", "close is named twice"},
      {"open,high,low,close,volume", "no time column"},
      {"date,open,high,low,close", "date is named without time"},
      {"date,time,open,high,low", "no close column"},
      {"date,time,datetime,open,high,low,close", "datetime is named beside date"},
      {"date,time,open,high,low,close,bid", "unknown column 'bid'"},
  };
  for (const Case& c : cases) {
    const ParsedColumns parsed = parse_columns(c.list);
    // The problem is used when the list was refused, so that one expected string serves both
    // outcomes.
    EXPECT_EQ(parsed.columns ? columns_name(*parsed.columns) : parsed.problem, c.name) << c.list;
  }
}

// Case and angle brackets do not matter. Price stands for the close when no column is called
// Close, and is skipped when one is. Of TICKVOL and VOL the first is the volume and the second
// stays an ordinary field. A line without a time or without one of the four prices is not taken
// for a header.
TEST(ExportColumns, HeaderNamesByTheRules) {
  struct Case {
    const char* header;
    std::string columns;  // or "not a header"
  };
  const Case cases[] = {
      {"Date,Time,Open,High,Low,Close,Volume", "date,time,open,high,low,close,volume"},
      {"<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<TICKVOL>,<VOL>",
       "date,time,open,high,low,close,volume"},
      {"Local time,Open,High,Low,Close,Volume", "datetime,open,high,low,close,volume"},
      {"Time (EET),Open,High,Low,Close,Tick Volume", "datetime,open,high,low,close,volume"},
      {"Open time,Open,High,Low,Close,Volume,Close time", "datetime,open,high,low,close,volume"},
      {"timestamp,o,h,l,c,v", "datetime,open,high,low,close"},
      {"date,open,high,low,price", "datetime,open,high,low,close"},
      {"date,price,close,open,high,low", "datetime,skip,close,open,high,low"},
      {"x,y,Datetime,Close,Adj Close,Open,High,Low,Volume",
       "skip,skip,datetime,close,skip,open,high,low,volume"},
      {"Date,Open,High,Low", "not a header"},
      {"Open,High,Low,Close", "not a header"},
      {"2024.01.02,10:00,1.1,1.2,1.0,1.15,5", "not a header"},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> names;
    std::string_view rest = c.header;
    // A plain split at commas, enough because these headers have no quotes. The last name is added
    // before the break: there find gives npos, and substr(0, npos) takes all that is left. The
    // views point into the string literal, which outlives them.
    for (std::size_t comma = rest.find(',');; comma = rest.find(',')) {
      names.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    const auto columns = columns_of_header(names);
    EXPECT_EQ(columns ? columns_name(*columns) : "not a header", c.columns) << c.header;
  }
}

// The second case shows a header proved wrong: 1, 1.5, 2, 0.5 read as open, high, low, close has a
// high of 1.5 below a low of 2. As open, close, high, low the range runs from 0.5 to 2 and holds
// both other prices. Where the prices prove nothing, because they are equal or not numbers, the
// header's order stands.
TEST(ExportColumns, PricesOverrideAHeaderOnlyWhenOneOrderFits) {
  struct Case {
    const char* name;
    // The first field is in the datetime column; the four after it are the prices to check.
    std::vector<std::vector<std::string_view>> records;
    std::string columns;
  };
  const Case cases[] = {
      {"the header holds",
       {{"t", "1", "2", "0.5", "1.5"}, {"t", "1.5", "1.6", "1.4", "1.5"}},
       "datetime,open,high,low,close"},
      {"open, close, high, low",
       {{"t", "1", "1.5", "2", "0.5"}, {"t", "1.5", "1.4", "1.6", "1.3"}},
       "datetime,open,close,high,low"},
      {"flat rows fit any order", {{"t", "1", "1", "1", "1"}}, "datetime,open,high,low,close"},
      {"no numbers", {{"t", "a", "b", "c", "d"}}, "datetime,open,high,low,close"},
  };
  // The optional is read without a check, which holds because this same list is accepted in the
  // test of column lists above.
  const CandleColumns header = *parse_columns("datetime,open,high,low,close").columns;
  for (const Case& c : cases) {
    EXPECT_EQ(columns_name(checked_price_order(header, c.records, false)), c.columns) << c.name;
  }
}

// Checks the table itself, so a new profile is covered as soon as it is added. Its layout must
// parse, and so must the second layout and the columns unless they are empty.
TEST(ExportColumns, ProfilesAreNamedAndRead) {
  for (std::size_t i = 0; i < kExportProfiles.size(); ++i) {
    const ExportProfile& row = kExportProfiles[i];
    EXPECT_TRUE(parse_layout(row.layout)) << row.name;
    EXPECT_TRUE(row.also.empty() || parse_layout(row.also)) << row.name;
    // Finding a row by its name must give its own index. Two rows with one name would fail here,
    // because a single lookup cannot return both.
    EXPECT_EQ(find_profile(row.name), i);
    EXPECT_TRUE(row.columns.empty() || parse_columns(row.columns).columns) << row.name;
    const auto layout = parse_input_layout(row.name);
    // Asserted, not just expected, since the next line reads through the optional.
    ASSERT_TRUE(layout) << row.name;
    EXPECT_EQ(layout->profile, i);
  }
  // The word auto asks for detection, so it may not be the name of a profile as well.
  EXPECT_FALSE(find_profile("auto"));
}

}  // namespace
}  // namespace talvorin

namespace talvorin {
namespace {

// The fast twins beside their references: the planned order beside
// arrange_fields, build_plain beside build.
TEST(ExportColumns, FastTwinsAgreeWithTheirReferences) {
  // The last list puts the prices before and after the time and in reverse order, with a skipped
  // field among them, so that hardly a field stays where it was.
  const std::vector<std::string> lists = {
      "date,time,open,close,high,low,volume", "skip,skip,date,time,open,high,low,close,volume",
      "datetime,open,high,low,close", "close,skip,datetime,low,high,open,volume"};
  // Ten different letters, so a field that is swapped, doubled or lost shows in the comparison.
  const std::vector<std::string_view> record = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (const std::string& list : lists) {
    const CandleColumns columns = *parse_columns(list).columns;
    // One arranger serves every length of record tried for its list, so an order planned for one
    // number of fields must not be used for another.
    ColumnArranger arranger(columns);
    // Starts at min_fields() because the columns need that many. The growing length adds fields
    // without a role, which both ways have to put at the end in the same order. The upper bound
    // also keeps first(fields) within the record.
    for (std::size_t fields = columns.min_fields(); fields <= record.size(); ++fields) {
      const auto some = std::span(record).first(fields);
      std::vector<std::string_view> fast;
      std::vector<std::string_view> plain;
      arranger.arrange(some, fast);
      arrange_fields(columns, some, plain);
      EXPECT_EQ(fast, plain) << list << ", " << fields << " fields";
    }
  }
  struct Case {
    const char* name;
    CandleTime time;
    std::vector<std::string_view> fields;  // in canonical order, time first
  };
  // The offsets below count into this line: 1.1 starts at 2, the empty field is at 19, the long
  // field is the 44 bytes from 20, and z is byte 65, the last one. A change to the text means
  // counting them again.
  const std::string line = "x,1.1,1.2,1.0,1.15,,a very long field of more than sixteen bytes,z";
  const std::string_view text = line;
  const Case cases[] = {
      {"a row",
       {2024, 1, 2, 10, 0},
       {"t", text.substr(2, 3), text.substr(6, 3), text.substr(10, 3), text.substr(14, 4),
        text.substr(19, 0), text.substr(0, 1)}},
      {"the next minute",
       {2024, 1, 2, 10, 1},
       {"t", text.substr(2, 3), text.substr(6, 3), text.substr(10, 3), text.substr(14, 4),
        text.substr(20, 44), text.substr(65, 1)}},
      {"another day",
       {2024, 1, 3, 0, 0},
       {"t", text.substr(65, 1), text.substr(65, 1), text.substr(65, 1), text.substr(65, 1),
        text.substr(65, 1)}},
  };
  // Times are passed in already read, so the layout here needs just its kind: an epoch clock, and
  // not the default form of date and time.
  CandleLayout layout;
  layout.clock = CandleLayout::Clock::epoch_s;
  layout.default_time = false;
  // Both rows are used again from case to case. The second case keeps the day and changes the
  // minute, and the third changes the day, so anything left over from the row before would show as
  // a difference between the two.
  CanonicalRow fast;
  CanonicalRow plain;
  for (const Case& c : cases) {
    // The last argument points one past the end of the line. In the second and third cases the
    // last field, z, ends exactly there, with no further bytes of the text behind it.
    fast.build_plain(layout, c.time, c.fields, text.data() + text.size());
    plain.build(layout, c.time, c.fields);
    EXPECT_EQ(fast.text(), plain.text()) << c.name;
    // The views of the two rows may point into different buffers; the comparison is of their
    // characters, not of their addresses.
    EXPECT_TRUE(std::ranges::equal(fast.fields(), plain.fields())) << c.name;
  }
}

}  // namespace
}  // namespace talvorin

namespace talvorin {
namespace {

// A sink that takes fixed-form rows many at once, as the merge's inputs do:
// mapped rows come so, and must be the rows the records' way gives.
class RowsSink final : public CandleSink {
 public:
  // Rows that do not come in a batch arrive here and are put together as in ScannedSink, so both
  // kinds stand in one list in the order of the input.
  void on_row(const CandleRecordView& record) override {
    rows.emplace_back(record.rest.empty()
                          ? std::string(record.normal_text)
                          : std::string(record.fields[0]) + "," + std::string(record.fields[1]) +
                                std::string(record.rest));
    keys.push_back(record.datetime.key());
  }
  // Answering true lets the scanner hand over fixed-form rows in batches. ScannedSink does not
  // override this, which makes it the sink for one record at a time.
  [[nodiscard]] auto takes_fixed_form_rows() const -> bool override { return true; }
  // Each row is a pointer and a length, and its characters are copied into a string at once, so
  // nothing here depends on the scanner's memory after the call.
  void on_fixed_form_rows(std::span<const FixedFormRow> taken, std::uint64_t /*first*/) override {
    for (const FixedFormRow& row : taken) {
      rows.emplace_back(row.text, row.size);
      keys.push_back(row.key);
    }
  }
  std::vector<std::string> rows;
  std::vector<std::uint64_t> keys;
};

TEST(ExportColumns, MappedRowsAtOnceAreTheRecordsRows) {
  // The header puts close before high and low, so the columns are mapped and each row has to be
  // rearranged on its way out.
  std::string many = "date,time,open,close,high,low,volume\n";
  for (int i = 0; i < 600; ++i) {
    // Hours run from 10:00 to 19:59 and the day changes at row 300, so a date kept from the row
    // before has to be replaced midway. For i = 305 the line is
    // 2024.01.03,15:05,1.305,1.1,1.9,0.5,305 and its canonical row is
    // 2024.01.03,15:05,1.305,1.9,0.5,1.1,305.
    many += "2024.01." + std::string(i < 300 ? "02" : "03") + "," +
            std::to_string(10 + i / 60 % 10) + ":" + (i % 60 < 10 ? "0" : "") +
            std::to_string(i % 60) + ",1." + std::to_string(i) + ",1.1,1.9,0.5," +
            std::to_string(i) + "\n";
    // A row with a short date and time and a quoted comma, set among regular ones. It must come
    // out in its own place, after the rows before it and ahead of those that follow.
    if (i == 400) many += "2024.1.3,9:00,1,1,2,0.5,7,\"quoted, field\"\n";
  }
  struct Case {
    const char* name;
    std::string input;
    InputLayout layout;
  };
  const Case cases[] = {
      {"600 rows, a lenient and a quoted one among them", many, automatic()},
      {"no volume",
       "time,open,high,low,close\n2024.01.02 10:00,1,2,0.5,1.5\n"
       "2024.01.02 10:01,1,2,0.5,1.5\n",
       automatic()},
      {"--columns on epoch times", "1704189600,1,0.5,2,1.5\n1704189660,1,0.5,2,1.5\n",
       given("epoch-s", "datetime,open,low,high,close")},
  };
  for (const Case& c : cases) {
    // A line of the long sample is about 39 bytes, so a block of 100 holds a couple of whole lines
    // and a part of another. Batches therefore end at many different places.
    for (const std::size_t block : {std::size_t{1} << 20, std::size_t{100}}) {
      RowsSink at_once;
      CandleScanner scanner("in.csv", at_once, c.layout);
      // substr shortens the last piece to what is left, so the input need not be a multiple of the
      // block.
      for (std::size_t at = 0; at < c.input.size(); at += block)
        ASSERT_FALSE(scanner.feed(std::string_view(c.input).substr(at, block))) << c.name;
      // The input has to be ended before the rows are compared, as the scanner cannot otherwise
      // know that no more is coming.
      ASSERT_FALSE(scanner.finish()) << c.name;
      // The reference: the same input and the same blocks with the fixed-form path off, one record
      // at a time.
      const Scanned one_by_one = scan(c.input, c.layout, block, false);
      EXPECT_EQ(at_once.rows, one_by_one.rows) << c.name << ", blocks of " << block;
      // Two empty lists would also be equal, so this makes sure that rows were read at all.
      EXPECT_FALSE(at_once.rows.empty()) << c.name;
    }
  }
}

}  // namespace
}  // namespace talvorin
