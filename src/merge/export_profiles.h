// Profiles of common exports: a named layout each (separator, time form,
// columns) with the header it writes, if any. `--layout NAME` reads a file
// as one; `--layout auto` names the profile whose header a file starts with
// (after any preamble) when the file reads in one of its layouts, and such a
// header settles a tie between layouts that read the records alike. A
// profile is one row of kExportProfiles.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "merge/candle_layout.h"

namespace talvorin {

struct ExportProfile {
  std::string_view name;
  std::string_view layout;  // parse_layout's grammar
  // Another layout the export writes (its daily files, say), or empty.
  std::string_view also;
  // The columns by position (parse_columns' list), or empty: by the file's
  // header (header_columns.h), which may hold other columns between them.
  std::string_view columns;
  // The header's first names, comma-joined whatever the file's separator,
  // compared case aside, a name's spellings joined by '|'; empty for an
  // export without a header.
  std::string_view header;
};

// clang-format off
inline constexpr std::array<ExportProfile, 15> kExportProfiles = {{
    {"mt4", "YYYY.MM.DD,HH:MM", "", "", ""},
    {"mt5", "YYYY.MM.DD\\tHH:MM:SS", "", "", "<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<TICKVOL>"},
    {"histdata", "YYYYMMDD HHMMSS;", "", "", ""},
    {"dukascopy", "DD.MM.YYYY HH:MM:SS.mmm", "", "", "Gmt time,Open,High,Low,Close,Volume"},
    {"tradingview", "epoch-s", "", "", "time,open,high,low,close"},
    // Binance's files went from milliseconds to microseconds in 2025.
    {"binance", "epoch-auto", "", "", ""},
    {"bitfinex", "epoch-ms", "", "datetime,open,close,high,low,volume", "MTS,OPEN,CLOSE,HIGH,LOW,VOLUME"},
    {"cryptodatadownload", "epoch-ms", "", "", "unix,date,symbol,open,high,low,close"},
    {"finam", "YYYYMMDD,HHMMSS", "", "skip,skip,date,time,open,high,low,close,volume",
     "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>"},
    {"stooq", "YYYYMMDD,HHMMSS", "", "skip,skip,date,time,open,high,low,close,volume,skip",
     "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>,<OPENINT>"},
    {"moex", "YYYY-MM-DD HH:MM:SS", "", "", "begin,open,close,high,low,volume"},
    {"yahoo", "YYYY-MM-DD+date-only", "YYYY-MM-DD HH:MM:SS+HH:MM", "",
     "Date|Datetime,Open,High,Low,Close,Adj Close,Volume"},
    {"investing", "MM/DD/YYYY+date-only", "Mon DD, YYYY+date-only", "",
     "Date,Price,Open,High,Low,Vol.,Change %"},
    {"nasdaq", "MM/DD/YYYY+date-only", "", "", "Date,Close/Last|Close,Volume,Open,High,Low"},
    {"alphavantage", "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD+date-only", "",
     "timestamp,open,high,low,close"},
}};
// clang-format on

// The profile named `name`, by its index.
auto find_profile(std::string_view name) -> std::optional<std::size_t>;

// The profile's layout, with its columns when it gives them by position.
auto profile_layout(std::size_t profile) -> CandleLayout;
// Its layouts, the first one first, each with its columns so.
auto profile_layouts(std::size_t profile) -> std::vector<CandleLayout>;

// The profile whose header `names` begins with and one of whose layouts
// reads the file as `layout` does (time form and separator), if any.
auto profile_of_header(std::span<const std::string_view> names, const CandleLayout& layout)
    -> std::optional<std::size_t>;

}  // namespace talvorin
