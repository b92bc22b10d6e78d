// The file queue's two sections as built: the drop zone's drawing in both
// looks and its press, and the queued-files panel's widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/palette.h"
#include "app/support/app_fixture.h"

namespace talvorin::testing {
namespace {

using Strings = std::vector<std::string>;

// Reads the built widgets back through Tcl and compares them with literal values, so a change of
// colour, font, padding or geometry shows up as a differing string. The helpers are static because
// they keep nothing themselves: they ask the interpreter afresh on each call. Pointer events are
// generated in Tk, and the canvas is then read item by item to see what was redrawn. Tests that
// change the look or the packing put it back before they end.
class QueueSections : public AppFixture {
 protected:
  // `pack info` gives a flat list of options and values, which Tcl can read as a dictionary. It
  // fails for a widget that the packer does not manage, so ask only about packed widgets.
  static auto pack_option(const std::string& widget, const char* option) -> std::string {
    return interp().call("dict", "get", interp().call("pack", "info", widget), option).str();
  }
  // The event goes straight to the canvas's bindings, wherever the real pointer is. The `update`
  // then lets pending redraws and layout finish before anything is read.
  static auto zone_event(const char* name) {
    interp().call("event", "generate", app().drop_canvas, name);
    interp().call("update");
  }
  struct Item {
    std::string type;
    std::string coords;
    std::string fill;
    // For a line the width follows the dash pattern in the same string, as in "6 4 width 1.0".
    std::string detail;  // -dash of a line, -text of the text
    Strings font;  // text only
  };
  // `find all` lists items in stacking order, lowest first. The tests index into that order: the
  // four frame lines at 0 to 3, the text at 4.
  static auto zone_items() -> std::vector<Item> {
    std::vector<Item> items;
    const auto& canvas = app().drop_canvas;
    for (const auto& id : interp().call(canvas, "find", "all").elements()) {
      const auto get = [&](const char* option) {
        return interp().call(canvas, "itemcget", id, option);
      };
      // These three can be asked of lines and text alike. The other options depend on the type,
      // and Tk raises an error for an option the item type lacks, such as -dash on text.
      Item item{interp().call(canvas, "type", id).str(),
                interp().call(canvas, "coords", id).str(),
                get("-fill").str(),
                "",
                {}};
      if (item.type == "line") {
        item.detail = get("-dash").str() + " width " + get("-width").str();
      } else {
        item.detail = get("-text").str();
        // The font is a Tcl list, so splitting it by elements keeps "Courier New" as one word
        // beside the size and the weight.
        for (const auto& word : get("-font").elements()) item.font.push_back(word.str());
      }
      items.push_back(std::move(item));
    }
    return items;
  }
};

TEST_F(QueueSections, DropZoneCanvas) {
  EXPECT_EQ(app().drop_canvas, ".drop.canvas");
  EXPECT_EQ(cget(".drop", "-bg"), BG);
  EXPECT_EQ(pack_option(".drop", "-fill"), "x");
  EXPECT_EQ(pack_option(".drop", "-padx"), "30");
  // Two numbers pad the sides separately: 14 pixels above and none below.
  EXPECT_EQ(pack_option(".drop", "-pady"), "14 0");
  EXPECT_EQ(pack_option(app().drop_canvas, "-fill"), "x");
  EXPECT_EQ(cget(app().drop_canvas, "-height"), "62");
  EXPECT_EQ(cget(app().drop_canvas, "-bg"), CARD);
  EXPECT_EQ(cget(app().drop_canvas, "-highlightthickness"), "1");
  EXPECT_EQ(cget(app().drop_canvas, "-highlightbackground"), BORDER);
  EXPECT_EQ(cget(app().drop_canvas, "-cursor"), "hand2");
  // This is the width the packer really gave the canvas, not its -width option. The frame's fixed
  // coordinates match it: the right edge at 716 leaves 4 pixels, as the left edge does.
  EXPECT_EQ(interp().call("winfo", "width", app().drop_canvas).to_int(), 720);
}

TEST_F(QueueSections, DropZoneLooks) {
  // Dashes of 6 pixels with gaps of 4. Tk reports the line width as a floating-point number, hence
  // 1.0.
  const std::string line = "6 4 width 1.0";
  // The sides run clockwise from the top left, inset by 4 pixels: 720 - 4 = 716 across and 62 - 4
  // = 58 down. The text sits at the middle, 720 / 2 = 360 and 62 / 2 = 31.
  const Strings frame = {"4.0 4.0 716.0 4.0", "716.0 4.0 716.0 58.0", "716.0 58.0 4.0 58.0",
                         "4.0 58.0 4.0 4.0"};
  struct Look {
    const char* event;
    std::string line_colour;
    std::string text;
    std::string text_colour;
    Strings font;
  };
  // The order matters: the look as built comes first, then the hover look, and leaving must bring
  // the first look back exactly.
  const Look looks[] = {
      {nullptr,
       std::string(MUTED),
       "\u25cb  Click to add CSV files",
       std::string(MUTED),
       {"Courier New", "10", "normal"}},
      {"<Enter>",
       std::string(ACCENT),
       "\u2295  Browse for CSV files...",
       "white",
       {"Courier New", "10", "bold"}},
      {"<Leave>",
       std::string(MUTED),
       "\u25cb  Click to add CSV files",
       std::string(MUTED),
       {"Courier New", "10", "normal"}},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.event ? look.event : "start");
    if (look.event != nullptr) zone_event(look.event);
    const auto items = zone_items();
    // Exactly five items after each event: a redraw that left old items behind would raise the
    // count, and the indexing below needs all five.
    ASSERT_EQ(items.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(items[i].type, "line");
      EXPECT_EQ(items[i].coords, frame[i]);
      EXPECT_EQ(items[i].fill, look.line_colour);
      EXPECT_EQ(items[i].detail, line);
    }
    EXPECT_EQ(items[4].type, "text");
    EXPECT_EQ(items[4].coords, "360.0 31.0");
    EXPECT_EQ(items[4].detail, look.text);
    EXPECT_EQ(items[4].fill, look.text_colour);
    EXPECT_EQ(items[4].font, look.font);
  }
}

// The drawing does not follow the canvas's actual width.
TEST_F(QueueSections, DropZoneKeepsItsCoordinatesAtAnotherWidth) {
  // Padding of 100 instead of 30 takes 70 more pixels from each side, so in a window of unchanged
  // size the canvas shrinks from 720 to 580.
  interp().call("pack", "configure", ".drop", "-padx", 100);
  interp().call("update");
  // Entering changes the look while the canvas has its new width, so the coordinates read next are
  // those in use after that change.
  zone_event("<Enter>");
  EXPECT_EQ(zone_items()[1].coords, "716.0 4.0 716.0 58.0");
  EXPECT_EQ(zone_items()[4].coords, "360.0 31.0");
  zone_event("<Leave>");
  interp().call("pack", "configure", ".drop", "-padx", 30);
  interp().call("update");
}

// The press alone opens the dialog. The release is sent afterwards to show that a full click does
// not add a second call to the recorded dialogs.
TEST_F(QueueSections, DropZonePressOpensTheDialogOnce) {
  zone_event("<ButtonPress-1>");
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(dialogs()[0][0], "tk_getOpenFile");
  zone_event("<ButtonRelease-1>");
  EXPECT_EQ(dialogs().size(), 1u);
}

TEST_F(QueueSections, PanelWidgetsInOrder) {
  const auto slaves = [](const char* widget) {
    return interp().call("pack", "slaves", widget).str();
  };
  // `pack slaves` answers in packing order, which also decides who gets space first when there is
  // too little. `winfo children` below does not follow that order, so the two lists for
  // .queue.list differ.
  EXPECT_EQ(slaves(".queue"), ".queue.header .queue.list .queue.hint");
  EXPECT_EQ(slaves(".queue.header"), ".queue.header.heading .queue.header.count");
  EXPECT_EQ(slaves(".queue.list"), ".queue.list.files .queue.list.scroll");
  EXPECT_EQ(interp().call("winfo", "children", ".queue.list").str(),
            ".queue.list.scroll .queue.list.files");  // the scrollbar is created first

  EXPECT_EQ(app().file_count_lbl, ".queue.header.count");
  EXPECT_EQ(app().file_listbox, ".queue.list.files");

  struct Option {
    const char* widget;
    const char* option;  // a widget option, or "pack -x" for a packer option
    std::string expected;
  };
  // The table below keeps `c_str()` pointers into these two strings, so they must outlive it and
  // stay unmodified.
  const std::string scroll = ".queue.list.scroll";
  const std::string list = ".queue.list.files";
  // Values are spelled as Tcl returns them: a font name with a space comes back in braces. The
  // list's frame has the border colour and 1 pixel of padding, which leaves a thin line around its
  // children.
  const Option options[] = {
      {".queue", "-bg", std::string(BG)},
      {".queue", "pack -fill", "both"},
      {".queue", "pack -expand", "0"},
      {".queue", "pack -padx", "30"},
      {".queue", "pack -pady", "10 0"},
      {".queue.header", "-bg", std::string(BG)},
      {".queue.header", "pack -fill", "x"},
      {".queue.header.heading", "-text", "QUEUED FILES"},
      {".queue.header.heading", "-font", "{Courier New} 8 bold"},
      {".queue.header.heading", "-fg", std::string(ACCENT)},
      {".queue.header.heading", "-bg", std::string(BG)},
      {".queue.header.heading", "pack -side", "left"},
      {".queue.header.count", "-font", "{Courier New} 8"},
      {".queue.header.count", "-fg", std::string(MUTED)},
      {".queue.header.count", "-bg", std::string(BG)},
      {".queue.header.count", "pack -side", "right"},
      {".queue.list", "-bg", std::string(BORDER)},
      {".queue.list", "-padx", "1"},
      {".queue.list", "-pady", "1"},
      {".queue.list", "pack -fill", "both"},
      {".queue.list", "pack -pady", "4 0"},
      {scroll.c_str(), "-bg", std::string(CARD)},
      {scroll.c_str(), "-troughcolor", std::string(BG)},
      {scroll.c_str(), "-activebackground", std::string(ACCENT)},
      {scroll.c_str(), "-relief", "flat"},
      {scroll.c_str(), "-width", "8"},
      {scroll.c_str(), "-command", list + " yview"},
      {scroll.c_str(), "pack -side", "right"},
      {scroll.c_str(), "pack -fill", "y"},
      {list.c_str(), "-height", "8"},
      {list.c_str(), "-bg", std::string(CARD)},
      {list.c_str(), "-fg", std::string(TEXT)},
      {list.c_str(), "-selectbackground", std::string(HIGHLIGHT)},
      {list.c_str(), "-selectforeground", std::string(ACCENT)},
      {list.c_str(), "-activestyle", "none"},
      {list.c_str(), "-selectmode", "browse"},
      {list.c_str(), "-font", "{Courier New} 9"},
      {list.c_str(), "-borderwidth", "0"},
      {list.c_str(), "-highlightthickness", "0"},
      {list.c_str(), "-yscrollcommand", scroll + " set"},
      {list.c_str(), "pack -side", "left"},
      {list.c_str(), "pack -fill", "both"},
      {list.c_str(), "pack -expand", "1"},
      {".queue.hint", "-text", "Right-click or Delete key to remove a file"},
      {".queue.hint", "-font", "{Courier New} 7"},
      {".queue.hint", "-fg", std::string(MUTED)},
      {".queue.hint", "-bg", std::string(BG)},
      {".queue.hint", "pack -anchor", "e"},
      {".queue.hint", "pack -pady", "2 0"},
  };
  for (const auto& o : options) {
    const std::string_view option = o.option;
    // The prefix "pack " is 5 characters, so "pack -fill" is passed on as "-fill" to the packer
    // query; other entries go to the widget itself.
    const auto actual = option.starts_with("pack ") ? pack_option(o.widget, o.option + 5)
                                                    : cget(o.widget, o.option);
    EXPECT_EQ(actual, o.expected) << o.widget << " " << o.option;
  }

  // Tk promises no order for the bound sequences, so they are sorted first. It also returns its
  // own full spelling, such as <Key-Delete>. Comparing the whole list makes an extra binding on
  // the listbox fail too.
  Strings bound;
  for (const auto& e : interp().call("bind", list).elements()) bound.push_back(e.str());
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, (Strings{"<Button-3>", "<Key-Delete>"}));
}

// Zero takes the plural form. The test queues nothing, so it holds only if the queue is empty when
// it starts.
TEST_F(QueueSections, CountLabelStartsAtZeroFiles) {
  EXPECT_EQ(cget(app().file_count_lbl, "-text"), "0 files");
}

}  // namespace
}  // namespace talvorin::testing
