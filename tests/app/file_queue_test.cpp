// The file queue's commands: adding through the open dialog, the list lines
// and size texts, removing by right-click and Delete, and clearing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/palette.h"
#include "app/support/app_fixture.h"
#include "tk/native_text.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Drives the queue commands of the running window from outside: a test makes real files in its own
// folder, sets the open dialog's answer, runs add_files or sends events to the listbox, then reads
// back the queue, list lines, labels and selection. The window is shared through app(), so SetUp
// empties the queue before each test. Where a command must do nothing, mark() first writes known
// texts, and the test checks that they survive. Paths stay in Tcl text throughout, because that is
// how the dialog delivers them and how app().files holds them.
class FileQueue : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app().clear_files();
    // The process id keeps test programs that run at the same time out of each other's folder.
    // Within one process the tests share the name, so SetUp deletes the folder before creating it
    // again.
    dir_ = fs::temp_directory_path() / ("talvorin-queue-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates a file of `size` bytes in the test folder; returns its path as the
  // dialog gives it (Tcl text).
  auto make_file(const std::string& name, std::uintmax_t size) -> std::string {
    const auto path = dir_ / name;
    // resize_file needs an existing file, so an empty one is created and closed first. Setting the
    // length writes no content, which keeps even the 1 GiB case quick.
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
    return tk::from_native(path.string());
  }
  auto missing_file(const std::string& name) -> std::string {
    return tk::from_native((dir_ / name).string());
  }

  // Answers the open dialog with `paths` and runs add_files.
  static void choose(const Strings& paths) {
    // The answer is built as a Tcl list, so names with spaces, braces or quotes come back as
    // single elements. It must be set before add_files, which opens the dialog. An empty vector
    // plays the cancelled dialog.
    answer("tk_getOpenFile", tk::list_of(paths).str());
    app().add_files();
  }

  static auto lines() -> Strings {
    Strings result;
    // Splitting the result as a Tcl list keeps each line whole, with its padding spaces, which a
    // split at blanks would lose.
    for (const auto& line : interp().call(app().file_listbox, "get", 0, "end").elements()) {
      result.push_back(line.str());
    }
    return result;
  }
  static auto status() -> std::string { return cget(app().status_lbl, "-text"); }
  static auto status_colour() -> std::string { return cget(app().status_lbl, "-fg"); }
  static auto count() -> std::string { return cget(app().file_count_lbl, "-text"); }

  // The status and count as a marker, to see that a command left them alone.
  static void mark() {
    app()._set_status("marker", WARN);
    interp().call(app().file_count_lbl, "configure", "-text", "count marker");
  }

  static void select(int index) {
    // "selection set" adds to what is already selected, so the old selection has to be cleared
    // first.
    interp().call(app().file_listbox, "selection", "clear", 0, "end");
    interp().call(app().file_listbox, "selection", "set", index);
  }
  static auto selection() -> std::string {
    return interp().call(app().file_listbox, "curselection").str();
  }
  static void event(const std::string& name) {
    interp().call("event", "generate", app().file_listbox, name);
    // Handles whatever the event left pending, so the checks that follow see the settled state.
    interp().call("update");
  }

  fs::path dir_;
};

// "  name padded to 40  size right-aligned to 8", for ASCII names.
auto line(const std::string& name, const std::string& size) -> std::string {
  // For "b-second.csv" and "2.0 KB": 2 spaces, 12 characters padded by 28 to 40, 2 spaces, then 2
  // more before the 6 characters of the size, 52 in all. size() counts bytes, hence the limit to
  // ASCII.
  std::string result = "  " + name;
  // The sizes are unsigned: without the test, 40 - 45 would wrap to a huge count and append would
  // throw.
  if (name.size() < 40) result.append(40 - name.size(), ' ');
  result += "  ";
  if (size.size() < 8) result.append(8 - size.size(), ' ');
  return result + size;
}

TEST_F(FileQueue, OpenDialogArgumentsAndCancel) {
  mark();
  choose({});
  ASSERT_EQ(dialogs().size(), 1u);
  // Compares the whole call, so an added, missing or reordered option fails as well as a wrong
  // value.
  EXPECT_EQ(dialogs()[0], (DialogCall{"tk_getOpenFile", "-title", "Select CSV Files", "-multiple",
                                      "1", "-filetypes", "{{CSV Files} *.csv} {{All Files} *.*}"}));
  EXPECT_TRUE(app().files.empty());
  EXPECT_EQ(status(), "\u25c8  marker");
  EXPECT_EQ(count(), "count marker");
}

TEST_F(FileQueue, AddsInDialogOrderWithNameAndSize) {
  // The names are given against alphabetical order, so sorting the queue would show. The second
  // one holds characters with a meaning in Tcl, which must reach the list unchanged.
  const auto a = make_file("b-second.csv", 2048);
  const auto b = make_file("a first [x] {y} $z \"q\".csv", 10);
  choose({a, b});
  EXPECT_EQ(app().files, (Strings{a, b}));
  EXPECT_EQ(lines(), (Strings{line("b-second.csv", "2.0 KB"),
                              line("a first [x] {y} $z \"q\".csv", "10 B")}));
  EXPECT_EQ(lines()[0].size(), 52u);
  EXPECT_EQ(count(), "2 files");
  EXPECT_EQ(status(), "\u25c8  2 file(s) added");
  EXPECT_EQ(status_colour(), ACCENT);
}

TEST_F(FileQueue, DuplicatesAreSkippedByExactText) {
  const auto a = make_file("a.csv", 1);
  const auto b = make_file("b.csv", 1);
  const auto c = make_file("c.csv", 1);
  // A path repeated within one answer counts once, just as one that is already queued does in the
  // next step.
  choose({a, a});
  EXPECT_EQ(app().files, (Strings{a}));
  EXPECT_EQ(count(), "1 file");
  EXPECT_EQ(status(), "\u25c8  1 file(s) added");

  // The known path in the middle is passed over, b and c go behind a, and the message counts the
  // two new entries rather than the three chosen.
  choose({b, a, c});
  EXPECT_EQ(app().files, (Strings{a, b, c}));
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_EQ(status(), "\u25c8  2 file(s) added");

  mark();
  // When every choice is already queued, neither the status nor the count is written.
  choose({c, a});
  EXPECT_EQ(app().files.size(), 3u);
  EXPECT_EQ(status(), "\u25c8  marker");
  EXPECT_EQ(count(), "count marker");

  // Another text for the same file is another entry.
  const auto other = tk::from_native((dir_ / "." / "a.csv").string());
  choose({other});
  EXPECT_EQ(app().files, (Strings{a, b, c, other}));
  // The list shows only the file name, so this entry looks the same as the first although its path
  // differs.
  EXPECT_EQ(lines().back(), line("a.csv", "1 B"));
}

TEST_F(FileQueue, LongNamesAreShownWhole) {
  const std::string name(45, 'n');
  choose({make_file(name, 1048576)});
  EXPECT_EQ(lines(), (Strings{"  " + name + "  " + "  1.0 MB"}));
}

// Names are padded by characters: Tcl's text holds é and € in two and three
// bytes and a character outside the BMP as a surrogate pair of six.
TEST_F(FileQueue, NonAsciiNamesArePaddedByCharacters) {
  const std::string name = "\u00e9t\u00e9_\u20ac_\U0001F600.csv";  // 11 characters
  const auto path = make_file(name, 5);
  choose({path});
  ASSERT_EQ(app().files, (Strings{path}));
  const auto shown = tk::from_native(name);
  // 11 characters need 29 spaces to reach 40. Counting the 20 bytes of Tcl's text instead would
  // give only 20 spaces.
  EXPECT_EQ(lines(), (Strings{"  " + shown + std::string(29, ' ') + "  " + "     5 B"}));
  // 2 + 12 + 29 + 2 + 8 = 53, one more than the usual 52 because of the surrogate pair.
  EXPECT_EQ(interp().call("string", "length", lines()[0]).to_int(), 53);  // Tcl counts 😀 twice
}

TEST_F(FileQueue, SizeTexts) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The byte count picks the unit before rounding, so 1048575 is still shown in KB, as 1024.0.
  // 1023.95 KB is 1048524.8 bytes, which is why the text changes between 1048524 and 1048525. MB
  // is the largest unit, so bigger sizes just get more digits, up to 2^44 MB for the largest
  // 64-bit value.
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // 1.25: ties go to the even tenth
      {1792, "1.8 KB"},  // 1.75
      {1331, "1.3 KB"},  // 1.2998
      {1433, "1.4 KB"},  // 1.3994
      {10240, "10.0 KB"},
      {1048524, "1023.9 KB"},
      {1048525, "1024.0 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1310720, "1.2 MB"},  // 1.25
      {1835008, "1.8 MB"},  // 1.75
      {1024ull * 1048576, "1024.0 MB"},
      {123456789012ull, "117737.6 MB"},
      {UINT64_MAX, "17592186044416.0 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(DataMergerApp::_fmt_size(c.bytes), c.text) << c.bytes;
  // Covers each of the 51 sizes from 1048525 to 1048575 that round up to 1024.0 without moving on
  // to MB.
  for (std::uint64_t b = 1048576 - 51; b < 1048576; ++b) {
    EXPECT_EQ(DataMergerApp::_fmt_size(b), "1024.0 KB") << b;
  }
}

TEST_F(FileQueue, SizeTextsLongerThanEightAreNotCut) {
  // "1024.0 MB" has nine characters, so the size column grows by one instead of losing a digit.
  choose({make_file("big.csv", 1024ull * 1048576)});
  EXPECT_EQ(lines(), (Strings{line("big.csv", "1024.0 MB")}));
}

TEST_F(FileQueue, UnreadableFilesAreLeftOutAndNamed) {
  const auto a = make_file("a.csv", 1);
  const auto gone = missing_file("gone.csv");
  const auto b = make_file("b.csv", 1);
  // The missing file stands between two good ones, to show that a failure does not stop the files
  // after it. The status then takes the error colour even though two files were added.
  choose({a, gone, b});
  EXPECT_EQ(app().files, (Strings{a, b}));
  EXPECT_EQ(lines(), (Strings{line("a.csv", "1 B"), line("b.csv", "1 B")}));
  EXPECT_EQ(count(), "2 files");
  EXPECT_EQ(status(),
            "\u25c8  2 file(s) added; could not read gone.csv: No such file or directory");
  EXPECT_EQ(status_colour(), ERROR);

  mark();
  // The message names the first failure and counts the others by distinct path: lost.csv is the "1
  // more", and the repeated gone.csv is not counted. With nothing added, the status changes but
  // the count label does not.
  choose({gone, missing_file("lost.csv"), gone});
  EXPECT_EQ(app().files.size(), 2u);
  EXPECT_EQ(status(), "\u25c8  Could not read gone.csv: No such file or directory (and 1 more)");
  EXPECT_EQ(count(), "count marker");
}

TEST_F(FileQueue, AddingKeepsScrollAndSelection) {
  Strings paths;
  for (int i = 0; i < 12; ++i) paths.push_back(make_file("f" + std::to_string(i) + ".csv", 1));
  choose({paths[0]});
  select(0);
  // The first path is already queued, so eleven lines are appended below the selected one.
  choose(paths);
  interp().call("update");
  EXPECT_EQ(app().files.size(), 12u);
  EXPECT_EQ(selection(), "0");
  // "nearest 0" gives the line at the top edge of the list; 0 means that adding did not scroll it.
  EXPECT_EQ(interp().call(app().file_listbox, "nearest", 0).to_int(), 0);
}

TEST_F(FileQueue, RightClickRemovesTheSelectedLineWhereverThePointerIs) {
  const auto a = make_file("a.csv", 1);
  const auto b = make_file("b.csv", 2);
  const auto c = make_file("c.csv", 3);
  choose({a, b, c});
  select(0);
  const auto bbox = interp().call(app().file_listbox, "bbox", 2).elements();
  interp().call("event", "generate", app().file_listbox, "<Button-3>", "-x", bbox[0].to_int() + 2,
                "-y", bbox[1].to_int() + 2);
  interp().call("update");
  EXPECT_EQ(app().files, (Strings{b, c}));
  EXPECT_EQ(lines(), (Strings{line("b.csv", "2 B"), line("c.csv", "3 B")}));
  EXPECT_EQ(count(), "2 files");
  EXPECT_EQ(status(), "\u25c8  File removed");
  EXPECT_EQ(status_colour(), MUTED);
  EXPECT_EQ(selection(), "");

  mark();
  // Removal left nothing selected, so a second click must not take the next line.
  event("<Button-3>");
  EXPECT_EQ(app().files.size(), 2u);
  EXPECT_EQ(status(), "\u25c8  marker");
  EXPECT_EQ(count(), "count marker");
}

TEST_F(FileQueue, DeleteWorksOnlyOnceTheListHasTheFocus) {
  const auto a = make_file("a.csv", 1);
  const auto b = make_file("b.csv", 2);
  choose({a, b});
  // Tk sends key events to the window that has the focus, so the focus is put on the main window
  // first. Selecting a line by command does not move it, and Delete therefore misses the list.
  interp().call("focus", "-force", ".");
  interp().call("update");
  select(1);
  mark();
  event("<Delete>");
  EXPECT_EQ(app().files.size(), 2u);
  EXPECT_EQ(status(), "\u25c8  marker");

  // A left click selects the line under the pointer and gives the list the focus.
  const auto bbox = interp().call(app().file_listbox, "bbox", 0).elements();
  interp().call("event", "generate", app().file_listbox, "<Button-1>", "-x", bbox[0].to_int() + 2,
                "-y", bbox[1].to_int() + 2);
  interp().call("event", "generate", app().file_listbox, "<ButtonRelease-1>", "-x",
                bbox[0].to_int() + 2, "-y", bbox[1].to_int() + 2);
  interp().call("update");
  ASSERT_EQ(selection(), "0");
  event("<Delete>");
  EXPECT_EQ(app().files, (Strings{b}));
  EXPECT_EQ(status(), "\u25c8  File removed");
  EXPECT_EQ(count(), "1 file");

  mark();
  event("<Delete>");  // nothing is selected any more
  EXPECT_EQ(app().files.size(), 1u);
  EXPECT_EQ(status(), "\u25c8  marker");
  // Takes the focus off the list again, since the window lives on into later tests.
  interp().call("focus", ".");
}

TEST_F(FileQueue, ClearingAnEmptyQueueStillResetsTheDisplays) {
  // Gives the cards and the bar visible values first, so the zeros and the empty bar below can
  // only come from clear_files.
  app()._update_stats({{"total", 1234}, {"dupes", 5}, {"merged", 1229}});
  app()._set_progress(50, "Sorting by datetime\u2026");
  app().clear_files();
  EXPECT_TRUE(app().files.empty());
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(count(), "0 files");
  for (const auto& [key, label] : app()._stat_cards) EXPECT_EQ(cget(label, "-text"), "0") << key;
  // The one item left is the bar's background; at 50 percent there were bands and a marker too.
  EXPECT_EQ(interp().call(app().prog_canvas, "find", "all").elements().size(), 1u);
  EXPECT_EQ(cget(app().prog_label, "-text"), "Idle");
  EXPECT_EQ(cget(app().prog_label, "-fg"), MUTED);
  EXPECT_EQ(status(), "\u25c8  Cleared");
  EXPECT_EQ(status_colour(), MUTED);
}

TEST_F(FileQueue, ClearingEmptiesQueueAndList) {
  choose({make_file("a.csv", 1), make_file("b.csv", 1)});
  app().clear_files();
  EXPECT_TRUE(app().files.empty());
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(count(), "0 files");
}

}  // namespace
}  // namespace talvorin::testing
