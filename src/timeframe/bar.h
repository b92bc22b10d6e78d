// One bar as it is gathered from the merged rows: open the first row's open,
// high the highest high, low the lowest low (compared as exact decimals; a
// price that is not a number never wins), close the last row's close, each
// the chosen row's text as read; volume the exact sum. Fields 8 onward are
// not carried. Shared by the streaming builder and its reference.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/decimal_number.h"
#include "timeframe/session_clock.h"
#include "timeframe/volume_sum.h"

namespace talvorin::timeframe {

class Bar {
 public:
  // Starts the bar with a row's text (output form, at least seven fields).
  void begin(const BarWindow& window, std::string_view row_text);
  void add(std::string_view row_text);
  // The rows' texts given may go away now: what the bar still needs of them
  // is copied (the close is taken as a view until then).
  void settle();

  [[nodiscard]] auto window() const -> const BarWindow& { return window_; }
  [[nodiscard]] auto rows() const -> std::uint64_t { return rows_; }
  [[nodiscard]] auto volume_valid() const -> bool { return volume_.valid(); }
  // The bar's line, with its CR LF, appended to `out`.
  void append_line(std::string& out) const;

 private:
  struct Extreme {
    std::string text;
    bool parsed = false;  // whether `number` has been read from `text`
    std::optional<report::DecimalNumber> number;  // none: not a number
  };
  static void take_extreme(Extreme& extreme, std::string_view text, bool higher);

  BarWindow window_;
  std::uint64_t rows_ = 0;
  std::string open_;
  Extreme high_;
  Extreme low_;
  std::string close_;
  std::string_view close_view_;  // the last row's close, until settle
  VolumeSum volume_;
};

// A bar's time, "YYYY.MM.DD,HH:MM", appended to `out`.
void append_stamp(std::string& out, Minutes stamp);

// The tally of the source rows' step: the most common difference between
// consecutive rows of one bar (the smaller of equally common ones); 0 before
// any.
class StepTally {
 public:
  // Inline: a series moves by its step nearly always, and every row of a
  // merge with reports is added.
  void add(Minutes difference) {
    if (used_ != 0 && differences_[last_] == difference) {
      ++counts_[last_];
      return;
    }
    add_other(difference);
  }
  [[nodiscard]] auto step() const -> Minutes;
  // How many differences were step().
  [[nodiscard]] auto step_count() const -> std::uint64_t;

 private:
  void add_other(Minutes difference);

  static constexpr std::size_t kSlots = 16;  // distinct differences counted
  std::array<Minutes, kSlots> differences_{};
  std::array<std::uint64_t, kSlots> counts_{};
  std::size_t used_ = 0;
  std::size_t last_ = 0;
};

}  // namespace talvorin::timeframe
