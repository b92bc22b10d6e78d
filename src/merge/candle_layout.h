// An input's layout: which character separates its fields, how its first
// fields write a candle's time, and whether its prices use decimal commas.
// The default layout is the candle file's own ("YYYY.MM.DD,HH:MM", read by
// parse_candle_time); every other one is read here and its rows rewritten in
// that form (canonical rows), so the rest of a merge sees one format.
//
// A layout is named by its time columns as they are written, joined by the
// field separator: "YYYY-MM-DD HH:MM:SS" (one field), "DD.MM.YYYY,HH:MM:SS",
// "YYYYMMDD;HHMMSS", "epoch-ms", "DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma",
// "YYYY-MM-DD+date-only", "YYYY-MM-DDTHH:MM:SS+HH:MM", "epoch-auto".
// The grammar is in parse_layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "merge/candle_columns.h"
#include "merge/candle_time.h"

namespace talvorin {

enum class DateOrder : std::uint8_t { ymd, dmy, mdy };

struct CandleLayout {
  enum class Clock : std::uint8_t {
    date_time,  // a date and a time of day, in one field or two
    epoch_s,  // seconds since 1970-01-01 00:00 UTC
    epoch_ms,  // milliseconds since then
    epoch_us,  // microseconds since then
    epoch_ns,  // nanoseconds since then
    epoch_auto,  // any of the four, told apart row by row by magnitude
  };
  // A row's own offset from UTC after a one-field time.
  enum class Offset : std::uint8_t { none, colon, plain };  // none, "+HH:MM", "+HHMM"
  Clock clock = Clock::date_time;
  char separator = ',';  // between fields: a comma, a semicolon or a tab
  bool decimal_comma = false;  // fields 3 to 7 of the canonical row write ',' for '.'
  // The date and time read by parse_candle_time ("YYYY.MM.DD" and "HH:MM" in
  // two fields, with its leniencies); the other fields below are unused.
  bool default_time = true;
  DateOrder order = DateOrder::ymd;
  char date_mark = '.';  // between the date's numbers: '.', '-', '/' or '\0' for none
  char join = '\0';  // '\0': the date and the time in two fields; ' ' or 'T': in one
  bool zulu = false;  // a one-field date and time ends in 'Z'
  bool colons = true;  // "HH:MM:SS", or "HHMMSS" without
  std::uint8_t time_parts = 2;  // 2: HH MM; 3: and SS; 4: and SS.mmm
  // One time column holding only a date: the bar at 00:00.
  bool date_only = false;
  // 0: the date in numbers (order and date_mark); n: kMonthNameDates[n - 1].
  std::uint8_t month_names = 0;
  bool unpadded_hour = false;  // "H:MM:SS": the hour in one digit or two
  std::uint8_t fraction_digits = 3;  // of the seconds, when time_parts is 4
  Offset offset = Offset::none;
  // Where the candle's columns stand: by position unless mapped (a header,
  // a profile or --columns). The time columns' count is time_columns().
  CandleColumns columns = {};
  // The known export it was read as (export_profiles.h), or kNoProfile.
  std::uint8_t profile = kNoProfile;
  // Auto found no layout that reads any of its first records: it is read
  // in the default one, and says so.
  bool none_found = false;
  static constexpr std::uint8_t kNoProfile = 0xFF;

  // The fields that hold the time: 1 or 2.
  [[nodiscard]] auto time_columns() const -> std::size_t {
    return clock == Clock::date_time && join == '\0' && !date_only ? 2 : 1;
  }
  // Its rows' times are UTC instants, not times of the input's clock: epoch
  // times, and times that end in Z or their own offset.
  [[nodiscard]] auto writes_instants() const -> bool {
    return clock != Clock::date_time || zulu || offset != Offset::none;
  }
  // Fewest fields an accepted record has: enough for a canonical row of
  // seven, or every mapped column.
  [[nodiscard]] auto min_fields() const -> std::size_t {
    return columns.mapped ? columns.min_fields() : 5 + time_columns();
  }
  // The candle file's own layout: rows are used as they stand.
  [[nodiscard]] auto is_default() const -> bool {
    return default_time && separator == ',' && !columns.mapped;
  }

  friend auto operator==(const CandleLayout&, const CandleLayout&) -> bool = default;
};

// The named forms that a layout's name is made of, one table each: parse_layout
// reads a name with them, layout_name writes one, detectable_layouts goes
// through them, and talvorin-merge's --help names them (a test checks it).
inline constexpr std::string_view kAutoLayout = "auto";  // --layout auto: found per input
inline constexpr std::string_view kDecimalComma = "+decimal-comma";
inline constexpr std::array<char, 3> kSeparators = {',', ';', '\t'};
inline constexpr std::array<char, 4> kDateMarks = {'.', '-', '/', '\0'};  // '\0': none

struct DateForm {
  DateOrder order;
  std::array<std::string_view, 3> parts;  // joined by the date's mark
};
inline constexpr std::array<DateForm, 3> kDateForms = {{
    {DateOrder::ymd, {"YYYY", "MM", "DD"}},
    {DateOrder::dmy, {"DD", "MM", "YYYY"}},
    {DateOrder::mdy, {"MM", "DD", "YYYY"}},
}};
// Dates with the month's English abbreviation (Jan to Dec, in any case), as
// written; "Mon" stands for the month.
inline constexpr std::array<std::string_view, 3> kMonthNameDates = {"Mon DD, YYYY", "DD Mon YYYY",
                                                                    "DD-Mon-YYYY"};
// After a date: the time column holds only the date.
inline constexpr std::string_view kDateOnly = "+date-only";
// After a one-field time: the row's offset from UTC, "+" or "-" as written.
struct OffsetForm {
  CandleLayout::Offset offset;
  std::string_view spelling;
};
inline constexpr std::array<OffsetForm, 2> kOffsetForms = {{
    {CandleLayout::Offset::colon, "+HH:MM"},
    {CandleLayout::Offset::plain, "+HHMM"},
}};

// The time of day as written, with colons or without and with 2 to 4 parts.
struct ClockForm {
  bool colons;
  std::uint8_t parts;
  std::string_view spelling;
  bool unpadded = false;  // the hour in one digit or two
  std::uint8_t fraction = 3;  // digits after the seconds, with 4 parts
};
// Longest first, so that a name is read with the form that it begins with.
// A name may also give the seconds' fraction as 1 to 9 f: "HH:MM:SS.ff".
inline constexpr std::array<ClockForm, 8> kClockForms = {{{true, 4, "HH:MM:SS.fffffffff", false, 9},
                                                          {true, 4, "HH:MM:SS.ffffff", false, 6},
                                                          {true, 4, "HH:MM:SS.mmm"},
                                                          {true, 3, "HH:MM:SS"},
                                                          {true, 2, "HH:MM"},
                                                          {true, 3, "H:MM:SS", true},
                                                          {false, 3, "HHMMSS"},
                                                          {false, 2, "HHMM"}}};

struct EpochForm {
  CandleLayout::Clock clock;
  std::string_view word;
};
inline constexpr std::array<EpochForm, 5> kEpochForms = {{
    {CandleLayout::Clock::epoch_s, "epoch-s"},
    {CandleLayout::Clock::epoch_ms, "epoch-ms"},
    {CandleLayout::Clock::epoch_us, "epoch-us"},
    {CandleLayout::Clock::epoch_ns, "epoch-ns"},
    {CandleLayout::Clock::epoch_auto, "epoch-auto"},
}};

// How an input's layout is chosen: given, or found from its first records.
struct InputLayout {
  bool automatic = false;
  CandleLayout layout;  // when not automatic
  // Given columns (--columns): never overridden by a header or the data.
  std::optional<CandleColumns> columns = std::nullopt;
  // A profile of a known export (export_profiles.h), by its index: its
  // layout, its columns by position or else by the file's header.
  std::optional<std::size_t> profile = std::nullopt;
};

// Reads a layout's name:
//   LAYOUT  = TIME [SEP] ["+decimal-comma"]
//   TIME    = "epoch-s" | "epoch-ms" | "epoch-us" | "epoch-ns" | "epoch-auto"
//           | DATE "+date-only"                 a date alone, the bar at 00:00
//           | DATE SEP CLOCK                    date and time in two fields
//           | DATE " " CLOCK [OFFSET]           in one field
//           | DATE "T" CLOCK ["Z" | OFFSET]
//   DATE    = YYYY m MM m DD | DD m MM m YYYY | MM m DD m YYYY,
//             m one of "." "-" "/" or nothing, the same both times
//           | "Mon DD, YYYY" | "DD Mon YYYY" | "DD-Mon-YYYY"
//   CLOCK   = "HH:MM" | "HH:MM:SS" | "HH:MM:SS.mmm" | "HH:MM:SS." 1 to 9 "f"
//           | "H:MM:SS" | "HHMM" | "HHMMSS"
//   OFFSET  = "+HH:MM" | "+HHMM"               read as "+" or "-" and digits
//   SEP     = "," | ";" | a tab (or "\t"); a trailing SEP after two fields
//             repeats theirs; the default is ","
// The decimal-comma mark needs a separator other than the comma.
auto parse_layout(std::string_view text) -> std::optional<CandleLayout>;

// "auto", a profile's name (export_profiles.h), or a layout's name.
auto parse_input_layout(std::string_view text) -> std::optional<InputLayout>;

// The layout's name in the grammar of parse_layout, a tab written "\t".
auto layout_name(const CandleLayout& layout) -> std::string;

// What a record's time columns give in a layout.
struct LayoutReading {
  enum class Status : std::uint8_t {
    ok,
    bad,  // not a date and a time in the layout, or not on the calendar
    off_minute,  // a valid time whose seconds or milliseconds are not zero
  };
  Status status = Status::bad;
  CandleTime time;
};

// Reads the time columns of records in one layout other than the plain one.
// ASCII digits only, in the layout's exact widths (but an H hour of one digit
// or two); spaces around a column are ignored. Epoch times, and times with Z
// or an offset, are UTC instants: an offset is taken off the time read.
// epoch-auto reads a value in the smallest unit in which it is at most
// 9999-12-31 23:59:59: up to 253402300799 in seconds, then up to
// 253402300799999 in milliseconds, then up to 253402300799999999 in
// microseconds, then nanoseconds (19 digits at most); a fraction after a
// point may follow. A fraction or a part of a second that is not zero makes
// the time off the minute, as seconds do.
class LayoutTimeReader {
 public:
  explicit LayoutTimeReader(const CandleLayout& layout);

  // `fields` holds at least the layout's time columns.
  [[nodiscard]] auto read(std::span<const std::string_view> fields) const -> LayoutReading;

 private:
  [[nodiscard]] auto read_epoch(std::string_view field) const -> LayoutReading;
  // The date and time columns, trimmed, an offset taken off, an H hour padded.
  [[nodiscard]] auto read_columns(std::string_view first, std::string_view second) const
      -> LayoutReading;

  // A time column's shape, taken apart once: its size, the characters that
  // stand as written, and where each number's digits are.
  struct Shape {
    std::size_t size = 0;
    std::vector<std::pair<std::size_t, char>> marks;  // position, character
    // First digit and count, by number: year, month, day, hour, minute,
    // second, fraction; a count of 0 for one not written.
    std::array<std::pair<std::size_t, std::size_t>, 7> numbers{};
    std::size_t month_name = std::string_view::npos;  // where "Mon" stands
  };
  // `spelling` has a letter per digit (Y M D h n s f, in the order of
  // Shape::numbers), N N N for a month's name, anything else as is.
  static auto shape_of(std::string_view spelling) -> Shape;
  static auto match(const Shape& shape, std::string_view text, std::array<int, 7>& values) -> bool;

  CandleLayout layout_;
  Shape first_;
  Shape second_;  // of the time, when the date and the time are two fields
  bool two_columns_ = false;
  std::size_t hour_at_ = 0;  // where the hour stands in its column
  // A file holds runs of one day: the last date read, its text (the first
  // date_size_ bytes of the first column) and numbers, is known valid, and
  // only the clock after it is matched (clock_ in one column).
  std::size_t date_size_ = 0;
  Shape clock_;
  mutable bool date_known_ = false;
  mutable std::array<char, 16> date_text_{};
  mutable std::array<int, 3> date_{};
};

// A row read in a layout other than the default, in the default one: fields
// 1 and 2 written from its time, the other fields after the time columns
// in order, decimal commas in fields 3 to 7 turned into points. The views
// stay valid until the next build.
class CanonicalRow {
 public:
  void build(const CandleLayout& layout, const CandleTime& time,
             std::span<const std::string_view> fields);

  // The same for a record whose fields need no quotes and no change, all of
  // them joined by commas in `joined`, without copying them: the output form
  // is fields 1 and 2 and then rest(), `joined` from the comma before the
  // first field after the time columns, which time_bytes() bytes of it
  // precede; text() stays empty. The fast path of build, for comma-separated
  // records without quotes.
  void build_joined(const CandleLayout& layout, const CandleTime& time,
                    std::span<const std::string_view> fields, std::string_view joined);

  // The same for a record whose fields need no quotes and no change (those
  // of a fixed-form line, in canonical order), joined by commas into text():
  // the fast path of build for mapped columns.
  // `readable_end`: the end of the text the fields stand in, which may be
  // read up to (short fields are copied 16 bytes at once where it allows).
  void build_plain(const CandleLayout& layout, const CandleTime& time,
                   std::span<const std::string_view> fields, const char* readable_end);
  // build_plain in two steps, for text written where the caller keeps it:
  // the size of the output form, then the output form written at `out`,
  // which has room for that size and kPlainSlack bytes more. text() and
  // fields() then point there.
  static constexpr std::size_t kPlainSlack = 16;
  auto prepare_plain(const CandleLayout& layout, const CandleTime& time,
                     std::span<const std::string_view> fields) -> std::size_t;
  void write_plain(char* out, const char* readable_end);
  // prepare_plain and write_plain at once for the fields of a fixed-form
  // line in the default layout, taken from `fields` in `order`
  // (ColumnArranger::order) without being arranged first. `out` has room for
  // the line's bytes and kOrderedSlack more. Returns the size written, or 0
  // when the time has no 16-byte form (prepare_plain then writes it);
  // text() and fields() are left as they were.
  static constexpr std::size_t kOrderedSlack = 17 + kPlainSlack;
  auto write_ordered(char* out, const CandleTime& time, std::span<const std::string_view> fields,
                     std::span<const std::size_t> order, const char* readable_end) -> std::size_t;

  [[nodiscard]] auto fields() const -> std::span<const std::string_view> { return fields_; }
  [[nodiscard]] auto text() const -> std::string_view {  // output form
    return plain_size_ != 0 ? std::string_view(plain_text_, plain_size_) : text_;
  }
  [[nodiscard]] auto rest() const -> std::string_view { return rest_; }
  [[nodiscard]] auto time_bytes() const -> std::size_t { return time_bytes_; }

 private:
  void write_time(const CandleTime& time);

  std::string parts_;  // the date and time written, and the fields changed
  std::vector<std::string_view> fields_;
  std::string text_;
  std::vector<char> plain_;  // build_plain's text, with room to copy 16 bytes past it
  const char* plain_text_ = nullptr;  // where write_plain wrote
  std::size_t plain_size_ = 0;
  bool plain_time_ = false;  // the date written in time_text_, the time of day below
  std::size_t plain_minute_ = 0;
  std::string_view rest_;
  std::size_t time_bytes_ = 0;
  // The date and time of build_joined, and the date written in it.
  std::array<char, 16> time_text_{};
  CandleTime date_{0, 0, 0, 0, 0};
};

// The layouts that --layout auto chooses among: every one the grammar names,
// with each separator, without the decimal-comma mark (found apart) and with
// fractions of 3, 6 or 9 digits only.
auto detectable_layouts() -> const std::vector<CandleLayout>&;

// What the first records of a file tell of its layout.
struct LayoutDetection {
  // Set when one layout reads more of the records than any other; the
  // default one, none_found, when none reads any. Of layouts that read as
  // many, one that reads more narrowly is taken: a date and a time of day
  // before a date alone, HH before H, and one epoch unit before epoch-auto
  // when both give every record the same time (else both fit and the file is
  // refused).
  std::optional<CandleLayout> layout;
  // Otherwise the layouts that read the most of them, alike.
  std::vector<CandleLayout> tied;
  // The line of the header that the layout found was read past, or 0: the
  // records up to it are a preamble and the header.
  std::uint64_t header_line = 0;
};

// How the columns are found while the layout is: given (never overridden),
// else from a header record, else by position.
struct ColumnsToFind {
  std::optional<CandleColumns> given;
  bool from_header = true;
};

// Finds the layout of `text`, the start of a file after its byte-order mark,
// among `candidates`, from its first `max_records` records; `complete` says
// that the text is the whole file (else its last, unended record is left out).
// A header record (header_columns.h) before the first records read gives the
// columns; where the data contradicts its prices, price_order.h decides.
auto detect_layout(std::string_view text, bool complete, std::span<const CandleLayout> candidates,
                   std::size_t max_records, const ColumnsToFind& columns = {}) -> LayoutDetection;

}  // namespace talvorin
