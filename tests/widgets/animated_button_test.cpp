// AnimatedButton under a real Tk: the canvas it creates, the drawing of both
// looks, and the press that runs its command.
#include "widgets/animated_button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tk/interp.h"
#include "widgets/palette.h"

namespace talvorin {
namespace {

using Strings = std::vector<std::string>;

// Drives real canvas widgets through a Tcl interpreter and reads the results back from Tk instead
// of from the C++ object. A test builds a button with make, sends pointer events with event, then
// compares what items or cget reports. The interpreter is shared by the tests of this program and
// the frames made here are not destroyed, so each button needs a parent path of its own. Drawing
// checks rely on stacking order: index 0 is the body, 1 the accent strip, 2 the caption.
class AnimatedButtonTest : public ::testing::Test {
 protected:
  // Built on the first call and kept until the program exits, so later tests meet the windows of
  // earlier ones.
  static auto tk() -> tk::Interp& {
    static tk::Interp instance("talvorin-widgets");
    return instance;
  }

  // A button packed into a fresh frame and shown, so that pointer events reach it.
  static auto make(std::function<void()> command, std::string_view accent = ACCENT, int width = 160,
                   int height = 38) -> AnimatedButton {
    // Counts across tests, giving .f0, .f1 and so on; Tk refuses to create a window whose path
    // already exists.
    static int frames = 0;
    const auto frame = ".f" + std::to_string(frames++);
    tk().call("frame", frame);
    tk().call("pack", frame);
    AnimatedButton button(tk(), frame, "\u2295  ADD FILES", std::move(command), accent, width,
                          height);
    tk().call("pack", button.path);
    // Packing only schedules the layout. Handling the pending work here puts the canvas on screen
    // before the test generates its first event.
    tk().call("update");
    return button;
  }

  static auto cget(const std::string& widget, const char* option) -> std::string {
    return tk().call(widget, "cget", option).str();
  }

  struct Item {
    std::string type;
    // Kept as Tk prints it, such as "2.0 2.0 158.0 36.0", and compared as exact text.
    std::string coords;
    Strings options;  // -fill -outline -width for rectangles; -fill -text -font for text
  };

  // Every item of the canvas, bottom to top.
  static auto items(const std::string& canvas) -> std::vector<Item> {
    std::vector<Item> result;
    for (const auto& id : tk().call(canvas, "find", "all").elements()) {
      Item item{tk().call(canvas, "type", id).str(), tk().call(canvas, "coords", id).str(), {}};
      const char* const rectangle[] = {"-fill", "-outline", "-width"};
      const char* const text[] = {"-fill", "-text", "-font"};
      // Both arrays must have the same length: only then does the conditional yield an array that
      // the loop can walk.
      for (const char* option : item.type == "text" ? text : rectangle) {
        item.options.push_back(tk().call(canvas, "itemcget", id, option).str());
      }
      result.push_back(std::move(item));
    }
    return result;
  }

  static void event(const std::string& widget, const char* name) {
    tk().call("event", "generate", widget, name);
    // Lets pending events and idle redraws finish before the caller inspects the canvas.
    tk().call("update");
  }
};

TEST_F(AnimatedButtonTest, CanvasOptionsAndFields) {
  const auto button = make(nullptr, SUCCESS, 180, 40);
  EXPECT_EQ(tk().call("winfo", "class", button.path).str(), "Canvas");
  EXPECT_EQ(cget(button.path, "-width"), "180");
  EXPECT_EQ(cget(button.path, "-height"), "40");
  EXPECT_EQ(cget(button.path, "-bg"), PANEL);
  EXPECT_EQ(cget(button.path, "-highlightthickness"), "0");
  EXPECT_EQ(cget(button.path, "-cursor"), "hand2");
  EXPECT_EQ(button.accent, SUCCESS);
  EXPECT_EQ(button.w, 180);
  EXPECT_EQ(button.h, 40);
  EXPECT_EQ(button.text, "\u2295  ADD FILES");
  EXPECT_FALSE(button.command);
}

TEST_F(AnimatedButtonTest, DefaultsAndIgnoredNamedOptions) {
  tk().call("frame", ".defaults");
  // The extra -bg red must have no effect: the background is still expected to be PANEL below.
  const AnimatedButton first(tk(), ".defaults", "A", {}, ACCENT, 160, 38, {{"-bg", "red"}});
  // Shares its parent with the first button, so its path must gain the suffix 2.
  const AnimatedButton second(tk(), ".defaults", "B");
  EXPECT_EQ(first.path, ".defaults.animatedbutton");
  EXPECT_EQ(second.path, ".defaults.animatedbutton2");
  EXPECT_EQ(cget(first.path, "-bg"), PANEL);
  EXPECT_EQ(second.accent, ACCENT);
  EXPECT_EQ(cget(second.path, "-width"), "160");
  EXPECT_EQ(cget(second.path, "-height"), "38");
}

TEST_F(AnimatedButtonTest, BothLooksOfA160By38Button) {
  const auto button = make(nullptr);
  const auto caption = Strings{"Courier New", "9", "bold"};
  // Splits the font as a Tcl list, so the family "Courier New" stays one word and the way Tk
  // quotes it doesn't matter. The empty font in the expected items is a placeholder that is not
  // compared.
  const auto font_of = [](const Item& item) {
    Strings words;
    for (const auto& w : tk::Obj(item.options[2]).elements()) words.push_back(w.str());
    return words;
  };
  struct Look {
    const char* event;
    std::vector<Item> expected;
  };
  // The rows run in order on one button. The last repeats the first, which proves that leaving
  // undoes the brighter fill, the thicker outline and the white caption.
  const Look looks[] = {
      {nullptr,
       {{"rectangle", "2.0 2.0 158.0 36.0", {"#111d2e", std::string(ACCENT), "1.0"}},
        {"rectangle", "2.0 2.0 6.0 36.0", {std::string(ACCENT), "", "1.0"}},
        {"text", "84.0 19.0", {std::string(TEXT), "\u2295  ADD FILES", ""}}}},
      {"<Enter>",
       {{"rectangle", "2.0 2.0 158.0 36.0", {"#1a2d45", std::string(ACCENT), "2.0"}},
        {"rectangle", "2.0 2.0 6.0 36.0", {std::string(ACCENT), "", "1.0"}},
        {"text", "84.0 19.0", {"white", "\u2295  ADD FILES", ""}}}},
      {"<Leave>",
       {{"rectangle", "2.0 2.0 158.0 36.0", {"#111d2e", std::string(ACCENT), "1.0"}},
        {"rectangle", "2.0 2.0 6.0 36.0", {std::string(ACCENT), "", "1.0"}},
        {"text", "84.0 19.0", {std::string(TEXT), "\u2295  ADD FILES", ""}}}},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.event ? look.event : "start");
    // The first row has no event and checks the drawing as created.
    if (look.event != nullptr) event(button.path, look.event);
    const auto drawn = items(button.path);
    // Must stop the test on a mismatch, because the loop indexes the expected items by the drawn
    // count.
    ASSERT_EQ(drawn.size(), look.expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(drawn[i].type, look.expected[i].type);
      EXPECT_EQ(drawn[i].coords, look.expected[i].coords);
      if (drawn[i].type == "text") {
        EXPECT_EQ(drawn[i].options[0], look.expected[i].options[0]);
        EXPECT_EQ(drawn[i].options[1], look.expected[i].options[1]);
        EXPECT_EQ(font_of(drawn[i]), caption);
      } else {
        EXPECT_EQ(drawn[i].options, look.expected[i].options);
      }
    }
  }
}

TEST_F(AnimatedButtonTest, CaptionCentredFourPixelsRightOfTheMiddle) {
  struct Case {
    int width;
    int height;
    const char* centre;
  };
  // The centre is width / 2 + 4 and height / 2 in whole numbers: 160 gives 80 + 4 = 84, and 161 by
  // 39 also gives 84 and 19 because the halves are rounded down.
  const Case cases[] = {{160, 38, "84.0 19.0"},
                        {140, 38, "74.0 19.0"},
                        {180, 38, "94.0 19.0"},
                        {161, 39, "84.0 19.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const auto button = make(nullptr, MUTED, c.width, c.height);
    const auto drawn = items(button.path);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[2].coords, c.centre);
    EXPECT_EQ(drawn[1].options[0], MUTED);  // the strip keeps the accent
  }
}

TEST_F(AnimatedButtonTest, PressRunsTheCommandOnceAndReleaseNothing) {
  int runs = 0;
  const auto button = make([&runs] { ++runs; });
  event(button.path, "<ButtonPress-1>");
  EXPECT_EQ(runs, 1);
  event(button.path, "<ButtonRelease-1>");
  EXPECT_EQ(runs, 1);
  // Only button 1 is bound, so a press of button 3 must leave the count at 1.
  event(button.path, "<ButtonPress-3>");
  EXPECT_EQ(runs, 1);
  // A press changes nothing in the drawing.
  EXPECT_EQ(items(button.path)[0].options[0], "#111d2e");
}

TEST_F(AnimatedButtonTest, WithoutACommandAPressDoesNothingButHoverStillShows) {
  const auto button = make(nullptr);
  // Hovering first means the fill checked at the end also shows that the press left the hover look
  // in place.
  event(button.path, "<Enter>");
  EXPECT_NO_THROW(event(button.path, "<ButtonPress-1>"));
  EXPECT_EQ(items(button.path)[0].options[0], "#1a2d45");
}

TEST_F(AnimatedButtonTest, BindsOnlyThePointerEvents) {
  const auto button = make(nullptr);
  Strings events;
  for (const auto& e : tk().call("bind", button.path).elements()) events.push_back(e.str());
  // Sorted so that the comparison doesn't depend on the order in which Tk lists the bindings. Tk
  // reports a press of button 1 in its short form, <Button-1>.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (Strings{"<Button-1>", "<Enter>", "<Leave>"}));
}

}  // namespace
}  // namespace talvorin
