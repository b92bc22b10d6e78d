// The main window as start-up leaves it: title, size, position, the header,
// the status bar, and the status line before and after _set_status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/palette.h"
#include "app/support/app_fixture.h"

namespace talvorin::testing {
namespace {

using Strings = std::vector<std::string>;

// Reads the finished window back through Tk's own queries (wm, winfo, pack info, cget) and
// compares it with fixed values. Most checks depend on the layout that start-up built and change
// nothing. Only the status line test writes to the window, and it must find the line untouched, so
// no _set_status call may run before it in the same window. Widgets are addressed by their Tk path
// names, so renaming one in the window code breaks these tests.
class MainWindow : public AppFixture {};

TEST_F(MainWindow, TitleSizeAndBackground) {
  EXPECT_EQ(interp().call("wm", "title", ".").str(), "TALVORIN \u2219 PRO");
  // winfo reports the size the window really has on the screen, not the one asked for.
  EXPECT_EQ(interp().call("winfo", "width", ".").to_int(), 780);
  EXPECT_EQ(interp().call("winfo", "height", ".").to_int(), 620);
  EXPECT_EQ(cget(".", "-bg"), BG);
  const auto resizable = interp().call("wm", "resizable", ".").elements();
  ASSERT_EQ(resizable.size(), 2u);
  EXPECT_EQ(resizable[0].to_int(), 0);
  EXPECT_EQ(resizable[1].to_int(), 0);
}

// Whatever screen the test runs on: the spare width and height halved,
// rounded down (an arithmetic shift floors negative values too).
TEST_F(MainWindow, CentredOnTheTestScreen) {
  const int width = interp().call("winfo", "screenwidth", ".").to_int();
  const int height = interp().call("winfo", "screenheight", ".").to_int();
  // On a 1920x1080 screen this gives "780x620+570+230". On a screen 600 high the spare height is
  // -20 and the text ends in "+-10", which Tk reads as 10 pixels above the top edge. For a spare
  // width of -1 the shift gives -1, where division by 2 would give 0.
  const std::string expected =
      "780x620+" + std::to_string((width - 780) >> 1) + "+" + std::to_string((height - 620) >> 1);
  EXPECT_EQ(interp().call("wm", "geometry", ".").str(), expected) << width << "x" << height;
}

TEST_F(MainWindow, StartsWithoutAnyMessageAlthoughTheIconIsMissing) {
  EXPECT_TRUE(startup_dialogs().empty());
}

TEST_F(MainWindow, HeaderWordmarkAndTagline) {
  struct Case {
    const char* widget;
    const char* text;
    Strings font;
    std::string_view fg;
    const char* side;
    const char* pady;
  };
  // A pady of "8 0" means 8 pixels above and none below, which sets the small labels lower beside
  // the 22-point wordmark.
  const Case cases[] = {
      {".header.tal", "\u25c8 TAL", {"Courier New", "22", "bold"}, ACCENT, "left", "0"},
      {".header.vorin", "VORIN", {"Courier New", "22", "bold"}, TEXT, "left", "0"},
      {".header.pro", " PRO", {"Courier New", "12"}, MUTED, "left", "8 0"},
      {".header.tagline",
       "sort \u00b7 deduplicate \u00b7 merge",
       {"Courier New", "8"},
       MUTED,
       "right",
       "8 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widget);
    EXPECT_EQ(cget(c.widget, "-text"), c.text);
    // The font is compared as a list of words, because the family name itself contains a space.
    EXPECT_EQ(words(c.widget, "-font"), c.font);
    EXPECT_EQ(cget(c.widget, "-fg"), c.fg);
    EXPECT_EQ(cget(c.widget, "-bg"), BG);
    const auto info = interp().call("pack", "info", c.widget);
    EXPECT_EQ(interp().call("dict", "get", info, "-side").str(), c.side);
    EXPECT_EQ(interp().call("dict", "get", info, "-pady").str(), c.pady);
  }
  // The labels stand in packing order, tagline last.
  EXPECT_EQ(interp().call("pack", "slaves", ".header").str(),
            ".header.tal .header.vorin .header.pro .header.tagline");
}

TEST_F(MainWindow, SectionsInBuildOrderWithHeaderPadding) {
  const auto slaves = interp().call("pack", "slaves", ".").elements();
  // Stops the test before slaves[1] is read from a list that is too short.
  ASSERT_GE(slaves.size(), 3u);
  EXPECT_EQ(slaves.front().str(), ".header");
  EXPECT_EQ(slaves[1].str(), ".rule");
  // Only the first two sections and the last are fixed here; sections may be added between them
  // without touching this test.
  EXPECT_EQ(slaves.back().str(), ".status");
  const auto info = interp().call("pack", "info", ".header");
  EXPECT_EQ(interp().call("dict", "get", info, "-fill").str(), "x");
  EXPECT_EQ(interp().call("dict", "get", info, "-padx").str(), "30");
  EXPECT_EQ(interp().call("dict", "get", info, "-pady").str(), "24 0");
}

TEST_F(MainWindow, RuleIsOneBorderLineAcrossTheCanvas) {
  EXPECT_EQ(interp().call("winfo", "height", ".rule").to_int(), 1);
  // 720 is the window's 780 less 30 on either side, the same margin as the header's.
  EXPECT_EQ(interp().call("winfo", "width", ".rule").to_int(), 720);
  const auto items = interp().call(".rule", "find", "all").elements();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(interp().call(".rule", "type", items[0]).str(), "line");
  // The line runs to 800, past the canvas's right edge at 720; the canvas cuts it off there, so it
  // spans the full width.
  EXPECT_EQ(interp().call(".rule", "coords", items[0]).str(), "0.0 0.0 800.0 0.0");
  EXPECT_EQ(interp().call(".rule", "itemcget", items[0], "-fill").str(), BORDER);
}

TEST_F(MainWindow, StatusBarAtTheBottomKeepsItsHeight) {
  EXPECT_EQ(interp().call("winfo", "height", ".status").to_int(), 28);
  // The bar's top at 592 plus its height of 28 ends exactly at the window's lower edge, 620.
  EXPECT_EQ(interp().call("winfo", "y", ".status").to_int(), 620 - 28);
  EXPECT_EQ(cget(".status", "-bg"), PANEL);
  EXPECT_EQ(cget(".status.version", "-text"), "TALVORIN PRO v2.0");
  EXPECT_EQ(cget(".status.version", "-fg"), BORDER);
  EXPECT_EQ(words(".status.version", "-font"), (Strings{"Courier New", "8"}));
  EXPECT_EQ(app().status_lbl, ".status.line");
  EXPECT_EQ(words(app().status_lbl, "-font"), (Strings{"Courier New", "8"}));
  EXPECT_EQ(cget(app().status_lbl, "-bg"), PANEL);
}

// Runs first among the status tests (gtest keeps file order): the line as
// start-up left it, then as _set_status leaves it.
TEST_F(MainWindow, StatusLineOneSpaceAtStartTwoAfterSetStatus) {
  // Fails if tests are shuffled or another one sets the status earlier, because the start-up text
  // cannot be brought back through _set_status, which puts two spaces after the sign.
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8 READY");
  EXPECT_EQ(cget(app().status_lbl, "-fg"), MUTED);

  app()._set_status("3 file(s) added", ACCENT);
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  3 file(s) added");
  EXPECT_EQ(cget(app().status_lbl, "-fg"), ACCENT);

  // Without a colour argument the line goes back to MUTED instead of keeping the ACCENT of the
  // call before.
  app()._set_status("Cleared");
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  Cleared");
  EXPECT_EQ(cget(app().status_lbl, "-fg"), MUTED);

  // An empty message still leaves the sign and its two spaces.
  app()._set_status("");
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  ");

  // Backslashes, brackets, braces, a dollar sign and quotes would be changed or run if the text
  // were ever evaluated as a Tcl script; it has to arrive as one plain argument.
  const std::string awkward = "Error: C:\\data\\[1] {x} $y \"q\".csv";
  app()._set_status(awkward, ERROR);
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  " + awkward);
}

}  // namespace
}  // namespace talvorin::testing
