// When a header names the prices in an order its rows contradict: the
// checks every candle passes (the high at or above open, close and low, the
// low at or below them) tell which field holds which price. Used only for
// columns taken from a header, never for columns given by --columns.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "merge/candle_columns.h"

namespace talvorin {

// The columns to read `records` by (each a record's fields that reads as a
// row): `header` itself, unless its prices fail the checks on most records
// and one other placing of its four price fields passes them on nearly all
// (99 %), keeping the most of the header's places among those that do
// (open and close pass alike, so the header's own order decides between
// them). Then that one, with header_prices naming the header's.
auto checked_price_order(const CandleColumns& header,
                         std::span<const std::vector<std::string_view>> records, bool decimal_comma)
    -> CandleColumns;

}  // namespace talvorin
