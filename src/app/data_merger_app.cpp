// DataMergerApp's set-up, its layout, and the two sections that frame the
// window: the header and the status bar.
#include "app/data_merger_app.h"

#include <utility>

#include "app/typeface.h"
#include "app/window_geometry.h"
#include "tk/obj.h"

namespace talvorin {

using tk::child_path;
using tk::pad;

// Sizes and centres the window first, then builds the sections into it. `status_lbl` gets its path
// only inside `_build_ui`, so `_set_status` can be used only after that call.
DataMergerApp::DataMergerApp(tk::Interp& interp_, std::string root_)
    : root(std::move(root_)), interp(interp_), ui(interp_.poster()) {
  interp.call("wm", "title", root, "TALVORIN \u2219 PRO");
  interp.call("wm", "geometry", root,
              std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight));
  // The two flags are width and height; with both fixed, nothing drawn at a set length, such as
  // the header's rule, has to follow a resize.
  interp.call("wm", "resizable", root, false, false);
  interp.call(root, "configure", "-bg", BG);
  // Tk leaves geometry work to idle time; this runs what is pending before the window is placed.
  interp.call("update", "idletasks");
  const int screen_width = interp.call("winfo", "screenwidth", root).to_int();
  const int screen_height = interp.call("winfo", "screenheight", root).to_int();
  interp.call("wm", "geometry", root, centred_geometry(screen_width, screen_height));
  _build_ui();
}

// The packer hands out space in call order, so the order here is the order of the sections down
// the window. Moving a call moves its section.
void DataMergerApp::_build_ui() {
  _header();
  _dropzone();
  _file_panel();
  _stats_row();
  _progress_section();
  _action_bar();
  _status_bar();
}

void DataMergerApp::_header() {
  const auto frame = child_path(root, "header");
  interp.call("frame", frame, "-bg", BG);
  interp.call("pack", frame, "-fill", "x", "-padx", 30, "-pady", pad(24, 0));

  struct Part {
    const char* name;
    const char* text;
    int size;
    bool bold;
    std::string_view fg;
    int pady_top;
  };
  // The first three read as one wordmark at the left; the tagline stands at the right.
  const Part wordmark[] = {
      {"tal", "\u25c8 TAL", 22, true, ACCENT, 0},
      {"vorin", "VORIN", 22, true, TEXT, 0},
      {"pro", " PRO", 12, false, MUTED, 8},
  };
  for (const auto& part : wordmark) {
    const auto label = child_path(frame, part.name);
    interp.call("label", label, "-text", part.text, "-font", font(part.size, part.bold), "-bg", BG,
                "-fg", part.fg);
    // Each label packs against the one before it, so the array's order is the reading order. The 8
    // above PRO lowers its smaller text beside the size 22 parts.
    interp.call("pack", label, "-side", "left", "-pady", pad(part.pady_top, 0));
  }
  const auto tagline = child_path(frame, "tagline");
  interp.call("label", tagline, "-text", "sort \u00b7 deduplicate \u00b7 merge", "-font", font(8),
              "-bg", BG, "-fg", MUTED);
  interp.call("pack", tagline, "-side", "right", "-pady", pad(8, 0));

  const auto rule = child_path(root, "rule");
  // A canvas adds its focus highlight to its height; at 0 the rule stays one pixel high.
  interp.call("canvas", rule, "-height", 1, "-bg", BG, "-highlightthickness", 0);
  interp.call("pack", rule, "-fill", "x", "-padx", 30, "-pady", pad(10, 0));
  // The canvas clips what runs past its edge, so 800 needs only to be at least the window's width
  // less the 60 of side padding.
  interp.call(rule, "create", "line", 0, 0, 800, 0, "-fill", BORDER, "-width", 1);
}

void DataMergerApp::_status_bar() {
  const auto bar = child_path(root, "status");
  interp.call("frame", bar, "-bg", PANEL, "-height", 28);
  interp.call("pack", bar, "-fill", "x", "-side", "bottom");
  // Without this the frame would shrink to fit its labels and ignore the height of 28.
  interp.call("pack", "propagate", bar, false);

  status_lbl = child_path(bar, "line");
  interp.call("label", status_lbl, "-text", "\u25c8 READY", "-font", font(8), "-bg", PANEL, "-fg",
              MUTED);
  interp.call("pack", status_lbl, "-side", "left", "-padx", 14, "-pady", 6);

  const auto version = child_path(bar, "version");
  interp.call("label", version, "-text", "TALVORIN PRO v2.0", "-font", font(8), "-bg", PANEL, "-fg",
              BORDER);
  interp.call("pack", version, "-side", "right", "-padx", 14);
}

void DataMergerApp::_set_status(std::string_view msg, std::string_view colour) {
  interp.call(status_lbl, "configure", "-text", "\u25c8  " + std::string(msg), "-fg", colour);
  // Redraws at once, so the message shows even if the caller goes on working without returning to
  // the event loop.
  interp.call("update", "idletasks");
}

}  // namespace talvorin
