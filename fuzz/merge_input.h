// The input of the fuzz targets that merge several files: two header bytes,
// then the inputs' bytes, one input after another, cut at each byte 0xFE
// (never part of UTF-8, so the cut bytes are no loss; other ill-formed bytes
// still reach the reader).
//   byte 0 bits 0-2  the memory budget (kBudgets)
//   byte 0 bits 3-5  the read block (kReadBlocks; 0: the engine's own)
//   byte 0 bits 6-7  the read memory (kReadMemories)
//   byte 1 bits 0-2  the layouts (kLayoutChoices)
//   byte 1 bits 3-5  the clocks (kClockChoices)
//   byte 1 bits 6-7  the target's own; the input's size, bits 6-7: the
//                    threads that cut inputs into sorted runs (kSortThreads)
// The inputs are written to files in the target's folder (fuzz_folder.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "engine/merge_engine.h"
#include "fuzz_folder.h"
#include "merge/candle_layout.h"

namespace talvorin::fuzzing {

inline constexpr std::array<std::size_t, 8> kBudgets = {1,    32,   100,     256,
                                                        1000, 4096, 1 << 16, 256 << 20};
inline constexpr std::array<std::size_t, 8> kReadBlocks = {0, 1, 2, 3, 7, 16, 64, 4096};
inline constexpr std::array<std::size_t, 4> kReadMemories = {MergeOptions::kDefaultReadMemory, 1,
                                                             64, 1000};
// 0: as many as pay on this machine; 1: the reading thread alone.
inline constexpr std::array<std::size_t, 4> kSortThreads = {0, 1, 2, 7};
inline constexpr std::size_t kMaxInputs = 8;

// Each input's layout, by input position, taken in turn; "" is the default,
// given as no layout at all, "auto" is found from the file.
inline constexpr std::array<std::array<const char*, 3>, 8> kLayoutChoices = {{
    {"", "", ""},
    {"auto", "auto", "auto"},
    {"YYYY.MM.DD;HH:MM", "YYYY.MM.DD;HH:MM", "YYYY.MM.DD;HH:MM"},
    {"epoch-s", "", "auto"},
    {"DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma", "auto", ""},
    {"epoch-ms", "YYYY-MM-DD HH:MM:SS", "YYYYMMDD;HHMMSS"},
    {"auto", "", "YYYY-MM-DDTHH:MM:SSZ"},
    {"YYYY.MM.DD,HH:MM", "MM/DD/YYYY,HH:MM", "YYYY.MM.DD\\tHH:MM:SS"},
}};

// The inputs' clocks, by input position, taken in turn, and the output's; a
// choice with no input clocks merges without clocks.
struct ClockChoice {
  std::array<const char*, 3> inputs;
  const char* output;
};
inline constexpr std::array<ClockChoice, 8> kClockChoices = {{
    {{nullptr, nullptr, nullptr}, nullptr},
    {{"+03:00", "+03:00", "+03:00"}, "UTC"},
    {{"Europe/Athens", "Europe/Athens", "Europe/Athens"}, "UTC"},
    {{"Europe/Athens", "Europe/Athens", "Europe/Athens"}, "Europe/Athens"},
    {{"Europe/Athens", "America/New_York", "-05:30"}, "UTC"},
    {{"America/New_York+7", "UTC", "Europe/Athens"}, "Asia/Tokyo"},
    {{"UTC", "UTC", "UTC"}, "America/New_York"},
    {{"America/New_York", "America/New_York", "Australia/Lord_Howe"}, "Europe/Athens"},
}};

struct MergeInput {
  MergeOptions options;
  std::optional<MergeClocks> clocks;  // options.clocks points here
  std::vector<std::string> paths;
  std::vector<std::string> contents;

  MergeInput() = default;
  MergeInput(const MergeInput&) = delete;
  auto operator=(const MergeInput&) -> MergeInput& = delete;
};

inline auto zone_of(const char* name) -> TimeZone {
  const std::optional<TimeZone> zone = TimeZone::parse(name);
  if (!zone) std::abort();
  return *zone;
}

inline auto layout_of(const char* name) -> InputLayout {
  if (*name == '\0') return InputLayout{};
  if (std::string_view(name) == "auto") return InputLayout{true, {}};
  const std::optional<CandleLayout> layout = parse_layout(name);
  if (!layout) std::abort();
  return InputLayout{false, *layout};
}

// `size` is at least `header` (2, or more where a target has header bytes of
// its own after these). Input i is written to `names(i)`.
template <class Names>
void read_merge_input(const std::uint8_t* data, std::size_t size, std::size_t header,
                      const Names& names, MergeInput& input) {
  MergeOptions& options = input.options;
  options.memory_budget = kBudgets[data[0] & 7];
  options.read_block = kReadBlocks[(data[0] >> 3) & 7];
  options.read_memory = kReadMemories[(data[0] >> 6) & 3];
  // Byte 1's top bits are the targets' own: the size's bits 6 and 7 pick
  // the threads that sort runs.
  options.sort_threads = kSortThreads[(size >> 6) & 3];
  std::string_view rest(reinterpret_cast<const char*>(data + header), size - header);
  while (input.paths.size() < kMaxInputs) {
    const std::size_t cut = rest.find('\xFE');
    const std::string path = names(input.paths.size());
    input.contents.emplace_back(rest.substr(0, cut));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input.contents.back();
    input.paths.push_back(path);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  const std::size_t count = input.paths.size();

  // Zones and layouts are parsed once: ICU's zones are slow to make.
  static const std::vector<std::vector<InputLayout>> layouts = [] {
    std::vector<std::vector<InputLayout>> all;
    for (const auto& choice : kLayoutChoices) {
      all.emplace_back();
      for (const char* name : choice) all.back().push_back(layout_of(name));
    }
    return all;
  }();
  static const std::vector<std::optional<MergeClocks>> clocks = [] {
    std::vector<std::optional<MergeClocks>> all;
    for (const ClockChoice& choice : kClockChoices) {
      all.emplace_back();
      if (choice.output == nullptr) continue;
      MergeClocks& made = all.back().emplace();
      for (const char* name : choice.inputs) made.inputs.push_back(zone_of(name));
      made.output = zone_of(choice.output);
    }
    return all;
  }();
  const std::size_t layout_choice = data[1] & 7;
  if (layout_choice != 0) {
    for (std::size_t i = 0; i < count; ++i)
      options.layouts.push_back(layouts[layout_choice][i % layouts[layout_choice].size()]);
  }
  const std::optional<MergeClocks>& chosen = clocks[(data[1] >> 3) & 7];
  if (chosen) {
    MergeClocks& made = input.clocks.emplace();
    for (std::size_t i = 0; i < count; ++i)
      made.inputs.push_back(chosen->inputs[i % chosen->inputs.size()]);
    made.output = chosen->output;
    options.clocks = &made;
  }
}

}  // namespace talvorin::fuzzing
