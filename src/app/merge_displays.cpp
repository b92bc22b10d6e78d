// The merge job's two displays: the statistics row with its three cards, and
// the progress section with its bar and caption.
#include <algorithm>
#include <cmath>

#include "app/data_merger_app.h"
#include "app/typeface.h"
#include "tk/obj.h"

namespace talvorin {

using tk::child_path;
using tk::pad;

// Tk's winfo width of a canvas that has not been laid out yet.
inline constexpr int kProgressFallbackWidth = 720;
// Fill of the marker on the bar's leading edge.
inline constexpr std::string_view kProgressMarker = "#004d5e";

// Each card's key serves twice: as the name of its frame widget and as the key under which
// `_update_stats` finds the value label. The callers' "total", "dupes" and "merged" must match the
// keys here.
void DataMergerApp::_stats_row() {
  const auto row = child_path(root, "stats");
  interp.call("frame", row, "-bg", BG);
  interp.call("pack", row, "-fill", "x", "-padx", 30, "-pady", pad(12, 0));

  struct Card {
    const char* key;
    const char* caption;
    std::string_view colour;
  };
  const Card cards[] = {
      {"total", "LOADED", TEXT},
      {"dupes", "DUPES", WARN},
      {"merged", "OUTPUT", SUCCESS},
  };
  for (const auto& card : cards) {
    const auto frame = child_path(row, card.key);
    interp.call("frame", frame, "-bg", CARD, "-padx", 16, "-pady", 8, "-highlightthickness", 1,
                "-highlightbackground", BORDER);
    interp.call("pack", frame, "-side", "left", "-expand", true, "-fill", "x", "-padx", pad(0, 8));
    const auto caption = child_path(frame, "caption");
    interp.call("label", caption, "-text", card.caption, "-font", font(7, true), "-fg", MUTED,
                "-bg", CARD);
    interp.call("pack", caption, "-anchor", "w");
    const auto value = child_path(frame, "value");
    // A dash stands until the first count arrives; clearing the queue later shows 0 instead.
    interp.call("label", value, "-text", "\u2014", "-font", font(18, true), "-fg", card.colour,
                "-bg", CARD);
    interp.call("pack", value, "-anchor", "w");
    _stat_cards.emplace(card.key, value);
  }
}

void DataMergerApp::_progress_section() {
  const auto section = child_path(root, "progress");
  interp.call("frame", section, "-bg", BG);
  interp.call("pack", section, "-fill", "x", "-padx", 30, "-pady", pad(14, 0));

  const auto heading = child_path(section, "heading");
  interp.call("label", heading, "-text", "PROGRESS", "-font", font(8, true), "-fg", ACCENT, "-bg",
              BG);
  interp.call("pack", heading, "-anchor", "w");

  prog_canvas = child_path(section, "bar");
  interp.call("canvas", prog_canvas, "-height", 10, "-bg", CARD, "-highlightthickness", 1,
              "-highlightbackground", BORDER);
  interp.call("pack", prog_canvas, "-fill", "x", "-pady", pad(4, 0));
  // Needs only `prog_canvas`, so it can run before the caption label exists.
  _draw_progress(0);

  prog_label = child_path(section, "caption");
  interp.call("label", prog_label, "-text", "Idle", "-font", font(8), "-fg", MUTED, "-bg", BG);
  interp.call("pack", prog_label, "-anchor", "e");
}

// Redraws the whole bar from nothing at `pct`, expected in 0 to 100, and leaves the caption alone.
void DataMergerApp::_draw_progress(int pct) {
  interp.call(prog_canvas, "delete", "all");
  // Lets pending layout finish, so that the width read next is the current one.
  interp.call("update", "idletasks");
  int width = interp.call("winfo", "width", prog_canvas).to_int();
  if (width == 0) width = kProgressFallbackWidth;
  // Rounded down to a whole pixel: 12 percent of a width of 720 is 86.4, which gives 86.
  const int filled = static_cast<int>(std::floor(static_cast<double>(width) * pct / 100));

  const auto rectangle = [&](int x1, int y1, int x2, int y2, std::string_view fill) {
    interp.call(prog_canvas, "create", "rectangle", x1, y1, x2, y2, "-fill", fill, "-outline", "");
  };
  // Items created later lie on top, so the track comes first, then the two fill bands, then the
  // marker.
  rectangle(0, 0, width, 10, CARD);
  if (pct > 0) {
    rectangle(0, 3, filled, 7, ACCENT2);
    rectangle(0, 0, filled, 3, ACCENT);
  }
  // The marker covers the last 8 pixels of the fill, 78 to 86 in the example above. At 1 percent
  // of 720 the fill is 7 wide, and the clamp starts the marker at 0. An empty or full bar has
  // none.
  if (pct > 0 && pct < 100) rectangle(std::max(0, filled - 8), 0, filled, 10, kProgressMarker);
}

// An empty `label` keeps the caption and its colour. The closing idle update paints the new bar
// before returning, since the one inside `_draw_progress` runs before the rectangles exist; it
// handles no clicks or keys.
void DataMergerApp::_set_progress(int pct, std::string_view label) {
  _draw_progress(pct);
  if (!label.empty()) interp.call(prog_label, "configure", "-text", label, "-fg", TEXT);
  interp.call("update", "idletasks");
}

// Changes only the cards named in `counts`, so the loaded total can be shown while the other two
// keep their old values. A key without a card is skipped.
void DataMergerApp::_update_stats(std::initializer_list<StatCount> counts) {
  for (const auto& [key, value] : counts) {
    const auto card = _stat_cards.find(key);
    if (card != _stat_cards.end()) interp.call(card->second, "configure", "-text", value.text());
  }
}

}  // namespace talvorin
