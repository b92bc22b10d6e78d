// The whole tool with the mouse: two files added through ADD FILES, merged
// with MERGE & SAVE, and the displays and the output file checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/palette.h"
#include "app/support/app_fixture.h"
#include "tk/native_text.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

class EndToEnd : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folders;
    // remove_all then clears what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("talvorin-e2e-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  auto write(const std::string& name, const std::string& content) -> std::string {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << content;
    return tk::from_native(path.string());
  }

  // The button in the action bar whose caption is `caption`.
  static auto button(const std::string& caption) -> std::string {
    for (const auto& b : interp().call("pack", "slaves", ".actions").elements()) {
      // The caption is drawn last, so it is the topmost item and the last one listed.
      const auto text = interp().call(b, "find", "withtag", "all").elements().back();
      if (interp().call(b, "itemcget", text, "-text").str() == caption) return b.str();
    }
    // An ASSERT macro cannot be used in a function that returns a value, so the failure is
    // recorded and an empty name returned.
    ADD_FAILURE() << "no button " << caption;
    return {};
  }
  static void press(const std::string& widget) {
    interp().call("event", "generate", widget, "<Button-1>");
    interp().call("update");
  }

  fs::path dir_;
};

TEST_F(EndToEnd, AddTwoFilesThenMergeAndSave) {
  app().clear_files();
  // The two inputs differ on purpose: this one has a header, plain newlines and its rows out of
  // order; the second has no header, CRLF line ends, a repeated 10:00 and a quoted decimal comma.
  // The space and the brackets in the names would split or run as a command if a path were ever
  // parsed as script.
  const auto first = write("eurusd 1.csv",
                           "Date,Time,Open,High,Low,Close,Volume\n"
                           "2024.01.02,10:01,1.1010,1.1020,1.1000,1.1015,120\n"
                           "2024.01.02,10:00,1.1000,1.1012,1.0990,1.1010,100\n");
  const auto second = write("eurusd [2].csv",
                            "2024.01.02,10:00,9.9,9.9,9.9,9.9,999\r\n"
                            "2024.01.02,10:02,1.1015,1.1030,1.1011,\"1,1025\",80\r\n");
  const auto output = (dir_ / "merged out.csv").string();

  // The answer is a Tcl list in text form; list_of quotes each path, so the one with a space stays
  // one element.
  answer("tk_getOpenFile", tk::list_of({first, second}).str());
  press(button("\u2295  ADD FILES"));
  ASSERT_EQ(app().files, (std::vector<std::string>{first, second}));
  EXPECT_EQ(cget(app().file_count_lbl, "-text"), "2 files");
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  2 file(s) added");

  answer("tk_getSaveFile", tk::from_native(output));
  press(button("\u2699  MERGE & SAVE"));
  // Events are pumped until the third dialog, the closing box, has been recorded; the checks below
  // read the finished state.
  ASSERT_TRUE(pump_until([] { return dialogs().size() >= 3; }));

  std::ifstream in(output, std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(in), {});
  // Rows come out by time with CRLF ends and no header. Of the two 10:00 rows the one from the
  // first file stays, and the quoted field keeps its quotes.
  EXPECT_EQ(written,
            "2024.01.02,10:00,1.1000,1.1012,1.0990,1.1010,100\r\n"
            "2024.01.02,10:01,1.1010,1.1020,1.1000,1.1015,120\r\n"
            "2024.01.02,10:02,1.1015,1.1030,1.1011,\"1,1025\",80\r\n");

  // Two data rows from each file make 4, the header not counted; one repeated 10:00 leaves 4 - 1 =
  // 3.
  EXPECT_EQ(cget(app()._stat_cards.at("total"), "-text"), "4");
  EXPECT_EQ(cget(app()._stat_cards.at("dupes"), "-text"), "1");
  EXPECT_EQ(cget(app()._stat_cards.at("merged"), "-text"), "3");
  EXPECT_EQ(cget(app().prog_label, "-text"), "Complete \u2014 3 candles written");
  EXPECT_EQ(interp().call(app().prog_canvas, "find", "all").elements().size(), 3u);  // full bar
  EXPECT_EQ(cget(app().status_lbl, "-text"),
            "\u25c8  \u2713  Merged 3 rows  |  Removed 1 duplicates");
  EXPECT_EQ(cget(app().status_lbl, "-fg"), SUCCESS);

  // The wait above accepts three or more; this demands exactly three.
  ASSERT_EQ(dialogs().size(), 3u);  // open, save, the closing box
  EXPECT_EQ(dialogs()[1][0], "tk_getSaveFile");
  const auto& box = dialogs()[2];
  EXPECT_EQ(box[0], "tk_messageBox");
  EXPECT_EQ(option_of(box, "-title"), "Merge Complete");
  EXPECT_EQ(option_of(box, "-icon"), "info");
  EXPECT_EQ(option_of(box, "-message"),
            "Output saved to:\n" + tk::from_native(output) +
                "\n\nRows loaded : 4\nDuplicates  : 1\nFinal rows  : 3");

  press(button("\u2715  CLEAR ALL"));
  EXPECT_TRUE(app().files.empty());
  for (const auto& [key, label] : app()._stat_cards) EXPECT_EQ(cget(label, "-text"), "0") << key;
  EXPECT_EQ(cget(app().prog_label, "-text"), "Idle");
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  Cleared");
}

}  // namespace
}  // namespace talvorin::testing
