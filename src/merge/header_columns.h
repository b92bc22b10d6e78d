// A header record read as the names of its columns: which field holds the
// time, the prices and the volume, case and punctuation aside. The rules,
// which the README repeats:
//   - the time is the first field named as one (date, time, datetime,
//     timestamp, gmt time, local time, time (eet), open time, begin, unix,
//     <DATE>, ...); a field named as a date (date, <DATE>, day) followed by
//     one named as a time of day (time, <TIME>, hour) is a date and a time in
//     two fields;
//   - a price is a field whose words hold exactly one of open, high, low and
//     close (o, h, l, c alone too; price stands for close where no field is
//     named close) and no word of time; a price named twice (ask and bid,
//     "Adj Close" after "Close") is taken where it is named first;
//   - the volume is the first field whose first word is volume, vol,
//     tickvol, tick volume or real volume ("Volume BTC" is one, "Volume
//     USDT" after it is another field);
//   - every other field is kept after them, in order.
// A record is a header when it names the time and all four prices.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "merge/candle_columns.h"

namespace talvorin {

// The columns a header names, or nothing when `names` is not a header.
auto columns_of_header(std::span<const std::string_view> names) -> std::optional<CandleColumns>;

}  // namespace talvorin
