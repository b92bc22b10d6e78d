// Layouts by name for tests: "auto" or any name parse_layout reads, and the
// two-digit numbers their lines are written with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "merge/candle_layout.h"

namespace talvorin::testing {

inline auto d2(int value) -> std::string {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

inline auto named(std::string_view name) -> InputLayout {
  if (name == "auto") return InputLayout{true, {}};
  const auto layout = parse_layout(name);
  EXPECT_TRUE(layout.has_value()) << name;
  return InputLayout{false, layout.value_or(CandleLayout{})};
}

}  // namespace talvorin::testing
