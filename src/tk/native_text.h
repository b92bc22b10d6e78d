// Conversions between Tcl's text and the system's native bytes (file names,
// messages from the C library), in the system encoding that Tcl detected at
// start. Tcl's internal form differs from plain UTF-8 for characters outside
// the Basic Multilingual Plane and for NUL, so paths from Tk's dialogs go
// through to_native before they reach the file system. Interpreter thread only.
#pragma once

#include <string>
#include <string_view>

namespace talvorin::tk {

auto to_native(std::string_view tcl_text) -> std::string;
auto from_native(std::string_view native) -> std::string;

}  // namespace talvorin::tk
