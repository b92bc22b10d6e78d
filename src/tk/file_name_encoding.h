// The system encoding Tcl uses for file names (and everything else it takes
// from or gives to the system). Linux file names are bytes; nearly always
// they are UTF-8, but any byte but '/' and NUL is legal. Tcl's own "utf-8"
// reads a byte that is not part of well-formed UTF-8 as a Latin-1 character
// and writes that character back as two bytes, so such a name, once Tk's open
// dialog has listed it, names no file; and without a locale (LANG unset or C)
// Tcl reads every name as Latin-1, so "é" shows as "Ã©".
//
// The file-name encoding reads well-formed UTF-8 as Tcl's "utf-8" does and
// keeps each other byte b as the character U+DC00 + b (a lone low surrogate,
// which no well-formed text holds), writing it back as that byte: every name
// goes there and back unchanged. readable() (native_text.h) shows such a
// character as U+FFFD.
#pragma once

namespace talvorin::tk {

inline constexpr const char* kFileNameEncoding = "talvorin-file-names";

// Makes the file-name encoding Tcl's system encoding when the locale says
// UTF-8 or names no character set (LC_ALL, LC_CTYPE and LANG unset, C or
// POSIX); under a locale with another character set Tcl keeps the encoding it
// takes from that locale. Decides from the environment as it is now.
void choose_file_name_encoding();

}  // namespace talvorin::tk
