// The action bar: its three buttons, their looks and places, and the
// commands their presses run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/palette.h"
#include "app/support/app_fixture.h"

namespace talvorin::testing {
namespace {

using Strings = std::vector<std::string>;

class ActionBar : public AppFixture {
 protected:
  // The buttons in packing order: ADD FILES, CLEAR ALL, MERGE & SAVE.
  static auto buttons() -> Strings {
    Strings result;
    for (const auto& b : interp().call("pack", "slaves", ".actions").elements()) {
      result.push_back(b.str());
    }
    return result;
  }
  static auto pack_option(const std::string& widget, const char* option) -> std::string {
    // pack info answers with option and value in turn, which Tcl can read as a dictionary.
    return interp().call("dict", "get", interp().call("pack", "info", widget), option).str();
  }
  static auto item_option(const std::string& canvas, int index, const char* option) -> std::string {
    // The canvas lists its items from the lowest up, which is the order _draw creates them: 0 is
    // the body, 1 the accent strip, 2 the caption. Each redraw makes new items with new ids, so
    // the tests go by position and look the ids up afresh.
    const auto ids = interp().call(canvas, "find", "all").elements();
    return interp().call(canvas, "itemcget", ids.at(index), option).str();
  }
  static void press(const std::string& button) {
    // The command runs on this press; the release only completes the click.
    interp().call("event", "generate", button, "<ButtonPress-1>");
    interp().call("event", "generate", button, "<ButtonRelease-1>");
    interp().call("update");
  }
};

TEST_F(ActionBar, FrameBetweenProgressAndStatus) {
  const auto slaves = interp().call("pack", "slaves", ".").str();
  // One search checks both order and adjacency: a widget packed between these three would break
  // the match.
  EXPECT_NE(slaves.find(".progress .actions .status"), std::string::npos) << slaves;
  EXPECT_EQ(cget(".actions", "-bg"), BG);
  EXPECT_EQ(pack_option(".actions", "-fill"), "x");
  EXPECT_EQ(pack_option(".actions", "-padx"), "30");
  EXPECT_EQ(pack_option(".actions", "-pady"), "16 0");
  EXPECT_EQ(interp().call("winfo", "width", ".actions").to_int(), 720);
  EXPECT_EQ(interp().call("winfo", "height", ".actions").to_int(), 38);
}

TEST_F(ActionBar, ThreeButtonsWithCaptionsAccentsAndPlaces) {
  struct Case {
    const char* caption;
    std::string_view accent;
    int left;
    int right;
    const char* side;
    const char* padx;
  };
  // Edges in pixels from the left: the first button ends at 160, its padding of 8 puts the second
  // at 168, and that one ends at 168 + 140 = 308. The third is packed from the right, so it ends
  // at the bar's width, 720, and starts at 720 - 180 = 540.
  const Case cases[] = {
      {"\u2295  ADD FILES", ACCENT, 0, 160, "left", "0 8"},
      {"\u2715  CLEAR ALL", MUTED, 168, 308, "left", "0 8"},
      {"\u2699  MERGE & SAVE", SUCCESS, 540, 720, "right", "0"},
  };
  const auto all = buttons();
  // Stops the test on a wrong count, since the loop uses the same index for `cases`.
  ASSERT_EQ(all.size(), 3u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& c = cases[i];
    const auto& button = all[i];
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(interp().call("winfo", "class", button).str(), "Canvas");
    EXPECT_EQ(item_option(button, 2, "-text"), c.caption);
    EXPECT_EQ(item_option(button, 0, "-outline"), c.accent);
    EXPECT_EQ(item_option(button, 1, "-fill"), c.accent);
    EXPECT_EQ(cget(button, "-bg"), PANEL);
    const int x = interp().call("winfo", "x", button).to_int();
    EXPECT_EQ(x, c.left);
    EXPECT_EQ(x + interp().call("winfo", "width", button).to_int(), c.right);
    EXPECT_EQ(interp().call("winfo", "height", button).to_int(), 38);
    EXPECT_EQ(pack_option(button, "-side"), c.side);
    EXPECT_EQ(pack_option(button, "-padx"), c.padx);
  }
}

TEST_F(ActionBar, HoverRedrawsAButton) {
  // The path stays valid through the redraws, which replace the canvas's items but not the canvas.
  const auto add = buttons().at(0);
  interp().call("event", "generate", add, "<Enter>");
  interp().call("update");
  // The accent strip, item 1, looks the same in both states, so only the body and the caption are
  // compared.
  EXPECT_EQ(item_option(add, 0, "-fill"), "#1a2d45");
  EXPECT_EQ(item_option(add, 2, "-fill"), "white");
  interp().call("event", "generate", add, "<Leave>");
  interp().call("update");
  EXPECT_EQ(item_option(add, 0, "-fill"), "#111d2e");
  EXPECT_EQ(item_option(add, 2, "-fill"), TEXT);
}

TEST_F(ActionBar, AddFilesPressOpensTheOpenDialogOnce) {
  press(buttons().at(0));
  // Exactly one dialog for a press and a release: the release must not run the command again.
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(dialogs()[0][0], "tk_getOpenFile");
  EXPECT_EQ(option_of(dialogs()[0], "-title"), "Select CSV Files");
}

TEST_F(ActionBar, ClearAllPressClears) {
  // A known text first, so that the caption checked below can only come from the press.
  app()._set_status("marker");
  press(buttons().at(1));
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  Cleared");
  EXPECT_TRUE(dialogs().empty());
}

}  // namespace
}  // namespace talvorin::testing
