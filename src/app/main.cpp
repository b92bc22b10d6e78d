// talvorin: the window program. Start-up in the manner of Tk's tkAppInit:
// interpreter with Tk, the window's icon, the application, the event loop.
#include <tk.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/data_merger_app.h"
#include "app/error_output_capture.h"
#include "app/window_icon.h"
#include "io/temp_names.h"
#include "tk/interp.h"

auto main() -> int {
  std::optional<talvorin::tk::Interp> interp;
  std::optional<talvorin::DataMergerApp> app;
  talvorin::ErrorOutputCapture xlib_says;
  try {
    interp.emplace("talvorin");
    talvorin::set_window_icon(*interp, ".");
    app.emplace(*interp, ".");
  } catch (const std::exception& e) {
    // No display, one that refuses the connection, or Tk failing to start:
    // one line in the usual form, with the server's reason, not an abort.
    std::string reason = e.what();
    for (char& c : reason) c = c == '\n' ? ' ' : c;
    const auto refusal = talvorin::first_line(xlib_says.release());
    if (!refusal.empty()) reason += " (" + refusal + ")";
    std::fprintf(stderr, "talvorin: cannot open the window: %s\n", reason.c_str());
    return 1;
  }
  std::fputs(xlib_says.release().c_str(), stderr);  // said on the way to a good start
  Tk_MainLoop();
  // The window is gone. End at once: a merge worker that is still running is
  // abandoned, and no destructor runs under its feet; a temporary file it was
  // building its output under is removed.
  std::fflush(nullptr);
  talvorin::remove_temp_files();
  _exit(0);
}
