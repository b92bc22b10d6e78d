// File names that mean something to Tcl or to a shell (spaces, quotes,
// braces, brackets, dollar signs, backslashes, semicolons, a leading dash) and
// names beyond ASCII and beyond the BMP: queued, listed, merged and reported
// in the window as plain data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/support/app_fixture.h"
#include "support/temp_folder.h"
#include "tk/native_text.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const Strings kNames = {
    "with  spaces .csv",
    "quote \"double\" 'single'.csv",
    "{brace}.csv",
    "{open.csv",
    "close}.csv",
    "[bracket].csv",
    "[exec rm -rf x].csv",
    "$dollar ${HOME} $(id).csv",
    "back\\slash\\.csv",
    "semi;colon; ls.csv",
    "-leading dash.csv",
    "non-ascii \u00e9\u00fc\u00df \u20ac.csv",
    "non-bmp \U0001F600 \U0001D11E.csv",
};

class OddNames : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app().clear_files();
  }

  // Waits for the merge's closing box and returns its message.
  static auto box_message() -> std::string {
    const bool shown = pump_until([] {
      for (const auto& call : dialogs()) {
        if (call[0] == "tk_messageBox") return true;
      }
      return false;
    });
    return shown ? option_of(dialogs().back(), "-message") : "<no box>";
  }

  TempFolder folder_;
};

TEST_F(OddNames, QueuedListedMergedAndReportedAsPlainData) {
  // One row per file, a minute apart, so the output holds them all in order.
  Strings queued;  // as the dialog gives them: Tcl text
  std::string expected;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const std::string row =
        "2024.01.05,09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ",1,2,3,4,5\r\n";
    queued.push_back(tk::from_native(folder_.write(kNames[i], row)));
    expected += row;
  }
  answer("tk_getOpenFile", tk::list_of(queued).str());
  app().add_files();

  ASSERT_EQ(app().files, queued);
  const Strings lines = listed();
  ASSERT_EQ(lines.size(), kNames.size());
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    EXPECT_NE(lines[i].find(tk::from_native(kNames[i])), std::string::npos) << lines[i];
  }
  EXPECT_EQ(cget(app().status_lbl, "-text"),
            "\u25c8  " + std::to_string(kNames.size()) + " file(s) added");

  const std::string output = folder_.at("-out {$x} [y] \"q\" \\ \U0001F600.csv");
  answer("tk_getSaveFile", tk::from_native(output));
  app().merge_files();
  const std::string message = box_message();
  EXPECT_EQ(option_of(dialogs().back(), "-title"), "Merge Complete");
  EXPECT_EQ(message.substr(0, message.find("\n\n")),
            "Output saved to:\n" + tk::from_native(output));
  EXPECT_EQ(read_bytes(output), expected);

  // A queued file that has gone: the failure names it exactly, in the box and
  // in the status line.
  const std::string gone = folder_.at(kNames[5]);
  ASSERT_TRUE(fs::remove(gone));
  answer("tk_getSaveFile", tk::from_native(folder_.at("second.csv")));
  const std::size_t before = dialogs().size();
  app().merge_files();
  ASSERT_TRUE(pump_until([&] { return dialogs().size() > before + 1; }));
  const auto& box = dialogs().back();
  EXPECT_EQ(option_of(box, "-title"), "Merge Failed");
  EXPECT_EQ(option_of(box, "-message"),
            tk::from_native(gone) + ": cannot open: No such file or directory");
  EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  Error: " + option_of(box, "-message"));
  EXPECT_FALSE(fs::exists(folder_.at("second.csv")));
}

}  // namespace
}  // namespace talvorin::testing
