// The merge job's displays: the statistic cards, the progress bar's drawing
// and its caption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/palette.h"
#include "app/support/app_fixture.h"

namespace talvorin::testing {
namespace {

// Calls the display methods directly, with no merge running, and reads the result back from the
// widgets. bar_items() turns the progress canvas into a list of rectangles in stacking order, so a
// test can check the number, place and colour of the parts. The window is shared between the
// tests, and the first one expects an idle, empty bar; those that draw therefore end by drawing 0
// again, and the caption is put back to Idle as well.
class MergeDisplays : public AppFixture {
 protected:
  struct Item {
    std::string coords;
    std::string fill;
    std::string outline;
  };
  // Every item on the progress canvas, bottom to top.
  static auto bar_items() -> std::vector<Item> {
    std::vector<Item> items;
    const auto& canvas = app().prog_canvas;
    // "find all" lists items from the lowest to the topmost, so the position in the result tells
    // which part of the bar an item is.
    for (const auto& id : interp().call(canvas, "find", "all").elements()) {
      EXPECT_EQ(interp().call(canvas, "type", id).str(), "rectangle");
      items.push_back({interp().call(canvas, "coords", id).str(),
                       interp().call(canvas, "itemcget", id, "-fill").str(),
                       interp().call(canvas, "itemcget", id, "-outline").str()});
    }
    return items;
  }
};

TEST_F(MergeDisplays, ProgressStartsEmptyAndIdle) {
  EXPECT_EQ(cget(app().prog_label, "-text"), "Idle");
  EXPECT_EQ(cget(app().prog_label, "-fg"), MUTED);
  EXPECT_EQ(words(app().prog_label, "-font"), (std::vector<std::string>{"Courier New", "8"}));
  const auto items = bar_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].coords, "0.0 0.0 720.0 10.0");
}

TEST_F(MergeDisplays, BarGeometryAtTheWidthOfTheFixedWindow) {
  // All coordinates below are worked out for this width, so at another width the test stops here.
  ASSERT_EQ(interp().call("winfo", "width", app().prog_canvas).to_int(), 720);
  struct Case {
    int pct;
    std::vector<std::string> coords;  // background, lower band, upper band, marker
  };
  // The filled width is the percentage of 720, rounded down: 1 percent is 7.2, so 7. The marker
  // covers the last 8 pixels of it, 352 to 360 at 50 percent, and starts at 0 when the fill is
  // narrower than that. It is absent at 100 percent, and at 0 only the background is drawn.
  const Case cases[] = {
      {0, {"0.0 0.0 720.0 10.0"}},
      {1, {"0.0 0.0 720.0 10.0", "0.0 3.0 7.0 7.0", "0.0 0.0 7.0 3.0", "0.0 0.0 7.0 10.0"}},
      {50,
       {"0.0 0.0 720.0 10.0", "0.0 3.0 360.0 7.0", "0.0 0.0 360.0 3.0", "352.0 0.0 360.0 10.0"}},
      {100, {"0.0 0.0 720.0 10.0", "0.0 3.0 720.0 7.0", "0.0 0.0 720.0 3.0"}},
  };
  // In the same order as the coordinates; a case with fewer items uses the first ones.
  const std::string fills[] = {std::string(CARD), std::string(ACCENT2), std::string(ACCENT),
                               "#004d5e"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pct);
    app()._draw_progress(c.pct);
    const auto items = bar_items();
    // Must stop the test on a mismatch, since the loop indexes both lists by the same count.
    ASSERT_EQ(items.size(), c.coords.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].coords, c.coords[i]);
      EXPECT_EQ(items[i].fill, fills[i]);
      EXPECT_EQ(items[i].outline, "");
    }
  }
  app()._draw_progress(0);
}

TEST_F(MergeDisplays, SetProgressWithEmptyLabelKeepsTheCaption) {
  app()._set_progress(30, "Reading a.csv\u2026");
  EXPECT_EQ(cget(app().prog_label, "-text"), "Reading a.csv\u2026");
  EXPECT_EQ(cget(app().prog_label, "-fg"), TEXT);
  EXPECT_EQ(bar_items().size(), 4u);

  // Sets text and colour by hand to values that the call above did not leave, so any write to the
  // caption by the next call would show.
  interp().call(app().prog_label, "configure", "-text", "Idle", "-fg", MUTED);
  app()._set_progress(100);
  EXPECT_EQ(cget(app().prog_label, "-text"), "Idle");
  EXPECT_EQ(cget(app().prog_label, "-fg"), MUTED);
  // The bar is still redrawn without a caption: full, it has the background and two bands.
  EXPECT_EQ(bar_items().size(), 3u);
  app()._draw_progress(0);
}

TEST_F(MergeDisplays, StatCardsStartWithADash) {
  struct Case {
    const char* key;
    const char* card;
    const char* caption;
    std::string_view colour;
  };
  const Case cases[] = {
      {"total", ".stats.total", "LOADED", TEXT},
      {"dupes", ".stats.dupes", "DUPES", WARN},
      {"merged", ".stats.merged", "OUTPUT", SUCCESS},
  };
  // Together with the three lookups below, this rules out any further key.
  ASSERT_EQ(app()._stat_cards.size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto& value = app()._stat_cards.at(c.key);
    // The map holds the path of the label with the number, not that of the card around it.
    EXPECT_EQ(value, std::string(c.card) + ".value");
    EXPECT_EQ(cget(value, "-fg"), c.colour);
    EXPECT_EQ(words(value, "-font"), (std::vector<std::string>{"Courier New", "18", "bold"}));
    EXPECT_EQ(cget(std::string(c.card) + ".caption", "-text"), c.caption);
    // The card's border is Tk's highlight ring, which has this colour while the card lacks the
    // focus.
    EXPECT_EQ(cget(c.card, "-highlightbackground"), BORDER);
  }
}

}  // namespace
}  // namespace talvorin::testing
