// The window's colours, by name. Every section and widget takes its colours
// from here; a colour used by one section only stands in that section's code.
// It lives with the widgets, the lowest layer that draws, so that both the
// widgets and the app can name its colours without an arrow pointing upwards.
#pragma once

#include <string_view>

namespace talvorin {

inline constexpr std::string_view BG = "#0a0d14";  // window and section background
inline constexpr std::string_view PANEL = "#0f1520";  // status bar, button canvases
inline constexpr std::string_view CARD = "#131b2a";  // cards, list, drop zone, progress
inline constexpr std::string_view BORDER = "#1e2d45";  // one-pixel borders, rule, version
inline constexpr std::string_view ACCENT = "#00d4ff";  // headings, hover, main accent
inline constexpr std::string_view ACCENT2 = "#0088cc";  // lower band of the progress fill
inline constexpr std::string_view SUCCESS = "#00e5a0";  // OUTPUT count, success status
inline constexpr std::string_view WARN = "#ffb800";  // DUPES count, working status
inline constexpr std::string_view ERROR = "#ff4d6d";  // error status
inline constexpr std::string_view TEXT = "#e8f0fe";  // normal text
inline constexpr std::string_view MUTED = "#4a6080";  // secondary text
inline constexpr std::string_view HIGHLIGHT = "#1a2a3e";  // list selection background

}  // namespace talvorin
