// The main window's icon.
#pragma once

#include <string>

#include "tk/interp.h"

namespace talvorin {

// Passes "talvorin.ico" from the resource directory to wm iconbitmap (which
// takes it on Windows); any failure there is ignored without a message. Then,
// for window systems that cannot use an .ico file (X11), sets wm iconphoto
// from the images compiled into the program; a failure there is ignored too.
void set_window_icon(tk::Interp& interp, const std::string& window);

}  // namespace talvorin
