// An input's clock and the rows written anew on it, over arbitrary local
// times in zones with daylight saving, fixed offsets and shifts, checking that:
// - InputClock::place, with its remembered days and spans, gives the answers
//   of InputClock::place_by_reference, which asks the zone for every row: the
//   same times skipped, the same keys, the same time on the output's clock and
//   its text (write_shown). Which pass of a repeated hour a row is on follows
//   the file's order: the second from where the file goes back within the
//   fold, the fold found here minute by minute;
// - the same times written as a file, in a layout and with fields after
//   them, and read by InputRows on those clocks, come out as the rows built
//   apart: the reference's time on the output's clock (or the row's own, in
//   the default form) then the other fields, whether InputRows wrote the new
//   date and time over the old in its read block (add_rewritten) or copied
//   the row.
//
// Input layout: three header bytes, then steps of three bytes each.
//   byte 0  the input's zone, kZones[n % size]
//   byte 1  the output's zone, kZones[n % (size + 1)]; the last: the input's
//   byte 2  bits 0-1: the file's layout, kLayouts[n]; bits 2-7: its read
//           block, 64 bytes times n + 1
//   steps   op, a, b: op bits 0-1 say how the next local time is found
//           0  an instant near a transition, kAnchors[a % size] + (b - 128) * 7 min
//           1  a + 1 minutes and (b & 15) days later
//           2  a % 64 + 1 minutes and b % 4 hours earlier
//           3  any time of years 1 to 9999
//           op bits 2-3: extra fields after the five (0-3); bit 4: LF only;
//           bit 5: a long field (300 digits); bits 6-7: the fields' digits
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "engine/input_rows.h"
#include "merge/candle_layout.h"
#include "merge/candle_time.h"
#include "merge/candle_writer.h"

namespace {

using talvorin::CandleTime;
using talvorin::InputClock;
using talvorin::TimeZone;
using talvorin::ZoneMinutes;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

constexpr std::array<const char*, 18> kZones = {
    "Europe/Athens",
    "America/New_York",
    "Australia/Lord_Howe",  // 30-minute DST
    "Asia/Kolkata",
    "UTC",
    "America/New_York+7",
    "-03:30",
    "+14:00",
    "Europe/London",
    "America/Sao_Paulo",
    "Pacific/Apia",  // skipped 2011-12-30
    "Europe/Moscow",
    "Asia/Tokyo-0030",
    "Australia/Sydney",
    "America/St_Johns",
    "Pacific/Chatham",
    "Antarctica/Troll",  // two-hour DST
    "Europe/Athens-0130",
};

// Local times around transitions of the zones above.
constexpr std::array<CandleTime, 16> kAnchors = {{
    {2024, 3, 31, 3, 0},  // Athens forward
    {2024, 10, 27, 3, 30},  // Athens back
    {2024, 3, 10, 2, 30},  // New York forward
    {2024, 11, 3, 1, 30},  // New York back
    {2024, 4, 7, 1, 45},  // Lord Howe back
    {2024, 10, 6, 2, 15},  // Lord Howe forward
    {2011, 12, 29, 23, 59},  // Apia's skipped day
    {2014, 10, 26, 1, 30},  // Moscow back
    {2024, 3, 31, 1, 30},  // London forward
    {2024, 10, 27, 1, 30},  // London back
    {2024, 3, 31, 2, 0},  // Troll forward
    {2024, 10, 27, 2, 0},  // Troll back
    {2018, 11, 4, 0, 30},  // Sao Paulo forward
    {2019, 2, 16, 23, 30},  // Sao Paulo back
    {1, 1, 1, 0, 0},
    {9999, 12, 31, 23, 59},
}};

// Comma-separated layouts: time columns of 16 bytes and wider, which
// InputRows can write the new date and time over, and narrower ones.
constexpr std::array<const char*, 4> kLayouts = {"YYYY.MM.DD,HH:MM", "YYYY-MM-DD HH:MM:SS",
                                                 "DD.MM.YYYY,HH:MM:SS", "YYYYMMDD,HHMM"};

auto two(int n) -> std::string { return {char('0' + n / 10 % 10), char('0' + n % 10)}; }
auto four(int n) -> std::string { return two(n / 100) + two(n % 100); }

// `time` in kLayouts[layout].
auto time_columns(std::size_t layout, const CandleTime& t) -> std::string {
  switch (layout) {
    case 0:
      return four(t.year) + "." + two(t.month) + "." + two(t.day) + "," + two(t.hour) + ":" +
             two(t.minute);
    case 1:
      return four(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
             two(t.minute) + ":00";
    case 2:
      return two(t.day) + "." + two(t.month) + "." + four(t.year) + "," + two(t.hour) + ":" +
             two(t.minute) + ":00";
    default: return four(t.year) + two(t.month) + two(t.day) + "," + two(t.hour) + two(t.minute);
  }
}

constexpr ZoneMinutes kDay = 24 * 60;

auto in_years(std::int64_t minutes) -> bool {
  static const std::int64_t first = talvorin::minutes_since_epoch({1, 1, 1, 0, 0});
  static const std::int64_t last = talvorin::minutes_since_epoch({9999, 12, 31, 23, 59});
  return minutes >= first && minutes <= last;
}

// The first local time of the fold that `local` is in (shown twice): found
// by going back a minute at a time.
auto fold_start(const TimeZone& zone, ZoneMinutes local) -> ZoneMinutes {
  ZoneMinutes start = local;
  while (local - start < kDay && zone.instants_of(start - 1).count == 2) --start;
  return start;
}

// Which pass of a repeated hour each row is on, by the way the file runs:
// that of the first step between rows placed that changes the time (this
// row's while none has), oldest first until then. Oldest first, the first
// pass until the file goes back within the fold (from a time in it or after
// it), then the second for the rest of that fold; newest first, the second
// until the file goes forward within the fold, then the first. And where
// the file first turns: the row before InputClock::kTurnSteps steps in a row
// against its way.
class Passes {
 public:
  auto second_pass(const TimeZone& zone, ZoneMinutes local) -> bool {
    if (zone.instants_of(local).count != 2) return false;
    int way = way_;
    if (way == 0 && last_ && *last_ != local) way = local > *last_ ? 1 : -1;
    const bool newest_first = way < 0;
    const ZoneMinutes start = fold_start(zone, local);
    if (last_ && (newest_first ? local > *last_ : local < *last_)) fold_ = start;
    return (fold_ == start) != newest_first;
  }
  void placed(ZoneMinutes local, std::uint64_t line) {
    if (last_ && *last_ != local) {
      const int step = local > *last_ ? 1 : -1;
      if (way_ == 0) {
        way_ = step;
      } else if (step == way_) {
        against_ = 0;
      } else {
        if (against_++ == 0) before_ = last_line_;
        if (against_ == InputClock::kTurnSteps && !turn_) turn_ = before_;
      }
    }
    last_ = local;
    last_line_ = line;
  }
  [[nodiscard]] auto newest_first() const -> bool { return way_ < 0; }
  [[nodiscard]] auto turn() const -> std::optional<std::uint64_t> { return turn_; }

 private:
  std::optional<ZoneMinutes> last_;  // the last row placed
  std::uint64_t last_line_ = 0;
  std::optional<ZoneMinutes> fold_;  // the fold the file turned in
  int way_ = 0;
  int against_ = 0;
  std::uint64_t before_ = 0;
  std::optional<std::uint64_t> turn_;
};

struct Step {
  CandleTime time;
  std::string rest;  // from the comma after the time columns
  bool lf_only = false;
};

auto digits(unsigned seed, std::size_t n) -> std::string {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += char('0' + (seed + i * 7) % 10);
  return text;
}

auto steps_of(const std::uint8_t* data, std::size_t size) -> std::vector<Step> {
  std::vector<Step> steps;
  std::int64_t local = talvorin::minutes_since_epoch(kAnchors[0]);
  for (std::size_t at = 0; at + 3 <= size && steps.size() < 64; at += 3) {
    const unsigned op = data[at];
    const unsigned a = data[at + 1];
    const unsigned b = data[at + 2];
    switch (op & 3u) {
      case 0:
        local = talvorin::minutes_since_epoch(kAnchors[a % kAnchors.size()]) +
                (std::int64_t(b) - 128) * 7;
        break;
      case 1: local += std::int64_t(a) + 1 + std::int64_t(b & 15u) * kDay; break;
      case 2: local -= std::int64_t(a % 64) + 1 + std::int64_t(b % 4) * 60; break;
      default: {
        const unsigned ab = a << 8 | b;
        local = talvorin::minutes_since_epoch({int(1 + ab % 9999), int(1 + a % 12), int(1 + b % 28),
                                               int((a ^ b) % 24), int((a * 7 + b) % 60)});
      }
    }
    if (!in_years(local)) {
      local = talvorin::minutes_since_epoch(kAnchors[0]);
      continue;
    }
    Step step{talvorin::time_from_minutes(local), {}, (op & 16u) != 0};
    const std::size_t fields = 5 + ((op >> 2) & 3u);
    for (std::size_t i = 0; i < fields; ++i) {
      step.rest += ',';
      if (i == 0 && (op & 32u) != 0) {
        step.rest += digits(a, 300);
      } else {
        step.rest += digits(a + b + unsigned(i), 1 + (op >> 6)) + (i % 2 == 0 ? ".5" : "");
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// What the reference makes of a row: its key and the text handed on, or
// nothing when the clock skips its time.
struct Expected {
  std::uint64_t key;
  std::string text;
};

// A file in memory, named by a path InputRows can open.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("fuzz_input_clock", 0)) { require(fd_ >= 0, "memfd_create"); }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  auto operator=(const MemoryFile&) -> MemoryFile& = delete;

  auto hold(std::string_view bytes) -> std::string {
    require(ftruncate(fd_, 0) == 0, "ftruncate");
    require(pwrite(fd_, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()), "pwrite");
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  if (size < 3) return 0;
  static const std::vector<TimeZone> zones = [] {
    std::vector<TimeZone> all;
    for (const char* name : kZones) {
      auto zone = TimeZone::parse(name);
      require(zone.has_value(), "the fuzzer's zones are zones");
      all.push_back(*zone);
    }
    return all;
  }();
  static const std::vector<talvorin::CandleLayout> layouts = [] {
    std::vector<talvorin::CandleLayout> all;
    for (const char* name : kLayouts) {
      auto layout = talvorin::parse_layout(name);
      require(layout.has_value(), "the fuzzer's layouts are layouts");
      all.push_back(*layout);
    }
    return all;
  }();
  const TimeZone& input = zones[data[0] % zones.size()];
  const std::size_t output_choice = data[1] % (zones.size() + 1);
  const TimeZone& output = output_choice < zones.size() ? zones[output_choice] : input;
  const bool rewrites = !input.same_clock(output);
  const std::size_t layout = data[2] & 3u;
  const std::size_t block_size = 64 * (std::size_t(data[2] >> 2) + 1);
  const std::vector<Step> steps = steps_of(data + 3, size - 3);

  // The clock against its reference, row by row.
  InputClock clock(input, rewrites ? &output : nullptr);
  Passes passes;
  std::vector<Expected> expected;
  std::string file;
  std::uint64_t line = 0;
  for (const Step& step : steps) {
    ++line;
    const ZoneMinutes local = talvorin::minutes_since_epoch(step.time);
    const auto utc =
        InputClock::place_by_reference(input, step.time, passes.second_pass(input, local));
    const bool placed = clock.place(step.time, line);
    require(placed == utc.has_value(), "place skips the times the reference skips");
    file += time_columns(layout, step.time) + step.rest + (step.lf_only ? "\n" : "\r\n");
    if (!placed) continue;
    passes.placed(local, line);
    require(clock.newest_first() == passes.newest_first(), "place finds the file's way");
    require(clock.turn() == passes.turn(), "place finds where the file turns");
    require(clock.key() == utc->key(), "place gives the reference's key");
    CandleTime shown = step.time;
    if (rewrites) {
      const ZoneMinutes instant = talvorin::minutes_since_epoch(*utc);
      shown = talvorin::time_from_minutes(instant + output.offset_at(instant));
      require(clock.shown() == shown, "place shows the reference's time on the output's clock");
      const bool inner_years = shown.year > 1 && shown.year < 9999;
      require(clock.shown_fits() || !inner_years, "a shown date of years 2 to 9998 fits");
      if (clock.shown_fits()) {
        std::string text;
        talvorin::append_canonical_time(text, shown);
        std::array<char, InputClock::kShownSize> written{};
        clock.write_shown(written.data());
        require(std::string_view(written.data(), written.size()) == text,
                "write_shown writes the shown time's text");
      }
    }
    // A row whose instant or shown time leaves years 1 to 9999 is skipped.
    const auto fits = [](const CandleTime& time) { return time.year >= 1 && time.year <= 9999; };
    const bool in_years = fits(*utc) && fits(shown);
    require(clock.in_years() == in_years,
            "in_years: the instant and shown time in years 1 to 9999");
    if (!in_years) continue;
    std::string text;
    talvorin::append_canonical_time(text, shown);
    expected.push_back(Expected{utc->key(), text + step.rest});
  }

  // The same rows read from a file by InputRows on those clocks.
  static MemoryFile memory;
  const std::string path = memory.hold(file);
  const talvorin::MergeClocks clocks{{input}, output};
  const std::array<talvorin::InputLayout, 1> input_layouts = {
      talvorin::InputLayout{false, layouts[layout]}};
  talvorin::InputRowsSettings settings;
  settings.block_size = block_size;
  settings.read_ahead = false;
  settings.stop_out_of_order = false;
  settings.layouts = input_layouts;
  settings.clocks = &clocks;
  talvorin::InputRows rows(path, 0, settings);
  rows.open(false);
  std::size_t at = 0;
  while (rows.advance()) {
    require(at < expected.size(), "InputRows gives no more rows than the reference");
    require(rows.row().key == expected[at].key, "InputRows gives the reference's key");
    require(rows.row().text() == expected[at].text, "InputRows gives the row built apart");
    require(rows.row().bytes.ends_with("\r\n"), "a row is handed on with CR LF");
    ++at;
  }
  require(rows.state() == talvorin::InputRows::State::ended, "InputRows reads to the end");
  require(at == expected.size(), "InputRows gives every row of the reference");
  return 0;
}
