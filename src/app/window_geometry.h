// The main window's fixed size and its centred position on the screen.
#pragma once

#include <string>

namespace talvorin {

inline constexpr int kWindowWidth = 780;
inline constexpr int kWindowHeight = 620;

// "780x620+X+Y" with X and Y the screen's spare width and height halved,
// rounded towards minus infinity; a negative value keeps its sign after the
// plus ("780x620+-1+0"), as Tk reads it.
auto centred_geometry(int screen_width, int screen_height) -> std::string;

}  // namespace talvorin
