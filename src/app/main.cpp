// talvorin: the window program. Start-up in the manner of Tk's tkAppInit:
// interpreter with Tk, the window's icon, the application, the event loop.
#include <tk.h>
#include <unistd.h>

#include <cstdio>

#include "app/data_merger_app.h"
#include "app/window_icon.h"
#include "merge/temp_names.h"
#include "tk/interp.h"

auto main() -> int {
  talvorin::tk::Interp interp("talvorin");
  talvorin::set_window_icon(interp, ".");
  talvorin::DataMergerApp app(interp, ".");
  Tk_MainLoop();
  // The window is gone. End at once: a merge worker that is still running is
  // abandoned, and no destructor runs under its feet; a temporary file it was
  // building its output under is removed.
  std::fflush(nullptr);
  talvorin::remove_temp_files();
  _exit(0);
}
