// The action bar: the window's three main commands as animated buttons, two
// at the left and MERGE & SAVE at the right. The bar keeps no reference to
// its buttons; each lives as long as the window.
#include "app/data_merger_app.h"
#include "tk/obj.h"
#include "widgets/animated_button.h"

namespace talvorin {

using tk::pad;

void DataMergerApp::_action_bar() {
  const auto bar = tk::child_path(root, "actions");
  interp.call("frame", bar, "-bg", BG);
  interp.call("pack", bar, "-fill", "x", "-padx", 30, "-pady", pad(16, 0));

  const AnimatedButton add(
      interp, bar, "\u2295  ADD FILES", [this] { add_files(); }, ACCENT, 160, 38);
  interp.call("pack", add.path, "-side", "left", "-padx", pad(0, 8));
  const AnimatedButton clear(
      interp, bar, "\u2715  CLEAR ALL", [this] { clear_files(); }, MUTED, 140, 38);
  interp.call("pack", clear.path, "-side", "left", "-padx", pad(0, 8));
  const AnimatedButton merge(
      interp, bar, "\u2699  MERGE & SAVE", [this] { merge_files(); }, SUCCESS, 180, 38);
  interp.call("pack", merge.path, "-side", "right");
}

}  // namespace talvorin
