#include "app/window_icon.h"

#include <exception>

#include "app/resource_path.h"
#include "app/window_icon_data.h"
#include "tk/tcl_error.h"

namespace talvorin {

void set_window_icon(tk::Interp& interp, const std::string& window) {
  try {
    interp.call("wm", "iconbitmap", window, resource_path("talvorin.ico"));
  } catch (const std::exception&) {
    // No file, or one the platform cannot use: the window keeps its default icon.
  }
  try {
    const auto large =
        interp.call("image", "create", "photo", "-format", "png", "-data", kWindowIconPng48);
    const auto small =
        interp.call("image", "create", "photo", "-format", "png", "-data", kWindowIconPng16);
    interp.call("wm", "iconphoto", window, large, small);
  } catch (const tk::TclError&) {
    // As above: an icon is a nicety, never a reason not to start.
  }
}

}  // namespace talvorin
