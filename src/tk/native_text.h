// Conversions between Tcl's text and the system's native bytes (file names,
// messages from the C library), in the system encoding that Tcl detected at
// start. Tcl's internal form differs from plain UTF-8 for characters outside
// the Basic Multilingual Plane and for NUL, so paths from Tk's dialogs go
// through to_native before they reach the file system. Interpreter thread only.
// With the file-name encoding (file_name_encoding.h) both directions keep
// every byte; readable() makes such text fit to be shown.
#pragma once

#include <string>
#include <string_view>

namespace talvorin::tk {

auto to_native(std::string_view tcl_text) -> std::string;
auto from_native(std::string_view native) -> std::string;

// The text with each byte that the file-name encoding kept from a name that is
// not UTF-8 shown as U+FFFD REPLACEMENT CHARACTER, as desktop file managers
// show it. For display only: the result names no file. Touches no
// interpreter, so any thread may call it.
auto readable(std::string_view tcl_text) -> std::string;

}  // namespace talvorin::tk
