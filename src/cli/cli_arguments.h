// The command line of talvorin-merge: what to do, and with which files.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock/input_clock.h"
#include "engine/merge_engine.h"
#include "merge/candle_layout.h"
#include "merge/layout_writer.h"
#include "report/decimal_number.h"
#include "report/market_calendar.h"
#include "timeframe/timeframe.h"

namespace talvorin::cli {

enum class CliAction { merge, help, version };

struct CliArguments {
  CliAction action = CliAction::merge;
  std::string output;
  std::vector<std::string> inputs;  // in the order given
  bool check = false;  // --check: merge and warn, write no OUTPUT (it is /dev/null)
  bool quiet = false;  // no summary, no warnings
  std::optional<bool> progress;  // --progress, --no-progress; unset: on a terminal unless quiet
  bool strict = false;  // exit 3 after a merge that gave any warning
  std::string report;  // JSON report file, "-" for standard output; none when empty
  std::string conflicts;  // CSV of conflicting duplicates; none when empty
  std::string coverage;  // SVG picture; none when empty
  // Prices of two duplicates this far apart or less count as equal.
  report::DecimalNumber price_tolerance;
  report::MarketCalendar calendar;  // for telling closed-market gaps apart
  std::string holidays;  // file of more closed days; none when empty
  // With any of --zone, --utc-offset, --zone-of, --output-zone: every input's
  // clock and the output's, and rows are merged by instant.
  std::optional<MergeClocks> clocks;
  // Most memory for rows of inputs out of time order (--memory).
  std::size_t memory_budget = MergeOptions::kDefaultMemoryBudget;
  InputLayout layout;  // of every input (--layout)
  // Of one input each (--layout-of FILE=LAYOUT), in the order given.
  std::vector<std::pair<std::string, InputLayout>> layout_of;
  // Where the candle's columns stand (--columns, --columns-of FILE=LIST).
  std::optional<CandleColumns> columns;
  std::vector<std::pair<std::string, CandleColumns>> columns_of;
  // --timeframe: the merged rows gathered into bars of it; --session-start:
  // the trading day's start on the output's clock, minutes of the day;
  // --complete-bars: only bars as full as the calendar's open time.
  std::optional<timeframe::Timeframe> timeframe;
  std::optional<std::int64_t> session_start;
  bool complete_bars = false;
  // How OUTPUT is written (--output-layout, --header, --line-end).
  OutputForm output_form;
  TextEncoding encoding = TextEncoding::utf8;  // of every input (--encoding)
  std::vector<std::pair<std::string, TextEncoding>> encoding_of;  // --encoding-of FILE=ENC
  // --stamped-at close: every input stamps a bar at its close, and its rows
  // are moved back by its timeframe; --stamped-at-of FILE=WHEN, one input's
  // (true: at its close), in the order given.
  bool stamped_at_close = false;
  std::vector<std::pair<std::string, bool>> stamped_at_of;
  std::string usage_error;  // set when the command line cannot be used
};

// Reads the arguments that follow the program name. File names are taken as
// given; "--" ends the options, so later arguments are files even when they
// begin with a dash. Short options may be bundled ("-qo out", "-qoout"): the
// first that takes a value takes the rest of the word, or the next argument.
// The lists of --files-from and --files0-from are read here, their paths
// queued where the option stands. `output_may_default`: standard output is a
// pipe or a socket, which a left-out -o names.
auto parse_arguments(std::span<char* const> args, bool output_may_default = false) -> CliArguments;

// The layout of each input, by position: its --layout-of, else --layout,
// with its --columns-of, else --columns.
auto input_layouts(const CliArguments& args) -> std::vector<InputLayout>;

// The encoding of each input, by position: its --encoding-of, else --encoding.
auto input_encodings(const CliArguments& args) -> std::vector<TextEncoding>;
// Whether each input, by position, stamps a bar at its close: its
// --stamped-at-of, else --stamped-at.
auto inputs_stamped_at_close(const CliArguments& args) -> std::vector<bool>;

// A size such as "256M", "1G", "512k" or "1048576" (bytes; K, M, G and T are
// powers of 1024, with an optional "iB" or "B" after them); nothing for anything else.
auto parse_size(std::string_view text) -> std::optional<std::size_t>;
// The size in the largest of those units that divides it, as parse_size reads
// it: "256M", "1536K", "1000".
auto size_name(std::size_t bytes) -> std::string;

// The synopsis: the first line of --help, and under every usage error.
inline constexpr std::string_view kUsageLine =
    "Usage: talvorin-merge [OPTION]... -o OUTPUT FILE...\n";

// The synopsis, the option list (option_table.h) and what follows it,
// ended by a line end.
auto help_text() -> std::string;

}  // namespace talvorin::cli
