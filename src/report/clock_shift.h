// Finding a source on another clock: an input whose minutes shared with
// earlier inputs mostly conflict, but whose closes come far closer to the
// earlier inputs' once its times are moved by a whole or half hour (a file
// stamped on one clock and read on another). Each input's first shared
// minutes are sampled, and each is compared with the closes the earlier
// inputs hold on the half-hour steps up to 14 hours either side. Those come
// from a ring of the output's last rows, so the memory is the same whatever
// the size of the merge, and a row written costs a copy into the ring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "report/decimal_number.h"
#include "report/duplicate_rows.h"
#include "report/minute_time.h"

namespace talvorin::report {

// The shifts tried: whole and half hours from -14 h to +14 h, 0 left out.
inline constexpr Minutes kShiftStep = 30;
inline constexpr Minutes kLargestShift = 14 * kMinutesPerHour;
inline constexpr std::size_t kShifts = 2 * (kLargestShift / kShiftStep);
// An input is looked at from this many shared minutes, and a shift is
// weighed only on this many sampled minutes that it lines up with a row of an
// earlier input.
inline constexpr std::uint64_t kFewestShared = 60;

// The shift of column `i`, -840 to 840 minutes without 0.
constexpr auto shift_of(std::size_t i) -> Minutes {
  const auto half = static_cast<Minutes>(kShifts / 2);
  const auto column = static_cast<Minutes>(i);
  return column < half ? (column - half) * kShiftStep : (column - half + 1) * kShiftStep;
}

class ClockShifts {
 public:
  // The shared minutes sampled per input: the first ones.
  static constexpr std::size_t kSampled = 512;
  // The output's rows kept: at most one a minute, at least the 2 * 14 hours
  // around a sampled minute.
  static constexpr std::size_t kRingMinutes = 2048;
  // A row longer than this is kept without its close: it is never compared.
  static constexpr std::size_t kRingText = 128;

  // For a merge of `inputs` inputs.
  explicit ClockShifts(std::size_t inputs)
      : inputs_(inputs), needed_below_(inputs > 0 ? inputs - 1 : 0) {}

  // Closes this far apart or less count as agreeing; 0 by default.
  void set_tolerance(const DecimalNumber& tolerance) { tolerance_ = tolerance; }
  // Forgets every row heard: the merge starts again.
  void start_over();

  // Whether rows written are wanted still: not once every input's sample
  // has been compared.
  [[nodiscard]] auto wants_kept() const -> bool { return needed_below_ > 0; }
  // A row written to the output at `time`, from input `input`. Rows come in
  // time order. On the path of every row: a copy, and two comparisons.
  void on_kept(Minutes time, std::size_t input, std::string_view row_text) {
    // Rows of an input are compared with those of inputs before it only.
    if (input >= needed_below_) return;
    if (time >= next_due_) return on_kept_due(time, input, row_text);
    keep(time, input, row_text);
  }
  // Whether the `index`-th minute (0-based) that an input shares with
  // earlier inputs goes into its sample; it is heard as add_shared either way.
  [[nodiscard]] static auto samples(std::uint64_t index) -> bool { return index < kSampled; }
  // The `index`-th minute that `input` shares: `own` its row, `kept` the row
  // written, from an earlier input, which on_kept heard last.
  void add_shared(std::size_t input, std::uint64_t index, Minutes time, const RowFields& own,
                  const RowFields& kept);
  // After the merge: the shift by which `input`'s rows agree with the earlier
  // inputs' far better than as they stand, when at least kFewestShared of its
  // minutes are `shared` and at least half of those `conflicting`.
  [[nodiscard]] auto suggest(std::size_t input, std::uint64_t shared, std::uint64_t conflicting)
      -> std::optional<Minutes>;

 private:
  // A sampled minute: its close, and how far it lies from the earlier
  // inputs' as it stands and under each shift (as doubles, NaN where either is
  // not a number or no earlier input has a row then).
  struct Sampled {
    Minutes time = 0;
    DecimalNumber own;
    bool own_number = false;
    float unshifted = 0;
    // Bit i: within the tolerance under shift i, compared exactly; bit
    // kShifts: as it stands.
    std::uint64_t within = 0;
    std::array<float, kShifts> shifted{};
  };
  struct InputSample {
    std::vector<Sampled> minutes;
    std::size_t compared = 0;  // the first ones, compared under every shift
  };
  // A slot of the ring: the output's row of one minute, its text apart, on
  // cache lines of its own (most rows touch one).
  struct RingRow {
    Minutes time = std::numeric_limits<Minutes>::min();
    std::uint32_t input = 0;
    std::uint32_t size = 0;  // of its text, or kRingText + 1 when too long to keep
  };
  struct alignas(64) RingText {
    std::array<char, kRingText> bytes;
  };
  // A ring row's close, read the first time it is asked for.
  struct RingClose {
    Minutes time = std::numeric_limits<Minutes>::min();
    std::optional<DecimalNumber> exact;
    double value = 0;
  };
  struct Pending {
    Minutes time;
    std::size_t input;
  };

  void keep(Minutes time, std::size_t input, std::string_view row_text) {
    const std::size_t slot = static_cast<std::size_t>(time) & (kRingMinutes - 1);
    RingRow& row = ring_[slot];
    row.time = time;
    row.input = static_cast<std::uint32_t>(input);
    if (row_text.size() > kRingText) {
      row.size = kRingText + 1;
      return;
    }
    row.size = static_cast<std::uint32_t>(row_text.size());
    std::memcpy(texts_[slot].bytes.data(), row_text.data(), row_text.size());
  }
  // on_kept where a sampled minute is due to be compared, or the ring is
  // still to be made.
  void on_kept_due(Minutes time, std::size_t input, std::string_view row_text);
  // Compares the sampled minutes whose 14 hours after have all been heard
  // (all of them with `through` absent).
  void compare_until(std::optional<Minutes> through);
  void compare(const Pending& pending);
  // The close of the output's row at `time` when an input before `input`
  // gave it and it is a number.
  auto close_at(Minutes time, std::size_t input) -> const RingClose*;

  DecimalNumber tolerance_;
  std::vector<InputSample> inputs_;
  // Rows of inputs from this one on are not wanted: every input after it
  // has its sample compared.
  std::size_t needed_below_;
  std::vector<RingRow> ring_;  // by time modulo kRingMinutes, once a row came
  std::vector<RingText> texts_;
  std::vector<RingClose> closes_;
  std::deque<Pending> pending_;  // sampled minutes not compared yet, in time order
  // The time from which on_kept has more to do: the first pending minute's
  // 14 hours after; at first the earliest, so the first row makes the ring.
  Minutes next_due_ = std::numeric_limits<Minutes>::min();
};

}  // namespace talvorin::report
