#include "app/window_geometry.h"

namespace talvorin {

// C++ division truncates towards zero; the position wants floor division.
static auto floor_half(int value) -> int { return value >= 0 ? value / 2 : -((1 - value) / 2); }

auto centred_geometry(int screen_width, int screen_height) -> std::string {
  const int x = floor_half(screen_width - kWindowWidth);
  const int y = floor_half(screen_height - kWindowHeight);
  return std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight) + "+" +
         std::to_string(x) + "+" + std::to_string(y);
}

}  // namespace talvorin
