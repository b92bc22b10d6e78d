// Files that are not plain files: a named pipe and a device. Tk's own open
// dialog lists them, the queue takes them with the size stat gives (0 B), and
// a device that reads as empty merges to no rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/palette.h"
#include "app/support/app_fixture.h"
#include "support/temp_folder.h"
#include "tk/native_text.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Builds a folder with a named pipe, a link to the null device and one plain file, then takes them
// through the open dialog, the queue and a merge. The queue is emptied before each test, so the
// expected lists hold only what that test adds. The pipe is listed and queued but not merged:
// opening it for reading would wait for a writer, and the tests start none.
class SpecialFiles : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app().clear_files();
    ASSERT_EQ(::mkfifo(folder_.at("pipe.csv").c_str(), 0600), 0);
    // The link gives the device a .csv name inside the folder; `stat` follows it to the device.
    fs::create_symlink("/dev/null", folder_.at("null.csv"));
    folder_.write("plain.csv", "2024.01.05,09:00,1,2,3,4,5\r\n");
  }

  TempFolder folder_;
};

TEST_F(SpecialFiles, TheOpenDialogListsPipesAndDevices) {
  Strings shown;
  const auto chosen = real_open_dialog(folder_.path(), {"pipe.csv", "null.csv"}, shown);
  EXPECT_EQ(shown, (Strings{"null.csv", "pipe.csv", "plain.csv"}));
  // The result keeps the order of choosing, pipe before null, although the dialog shows them
  // alphabetically.
  EXPECT_EQ(chosen, tk::list_of({tk::from_native(folder_.at("pipe.csv")),
                                 tk::from_native(folder_.at("null.csv"))})
                        .str());
}

TEST_F(SpecialFiles, QueuedWithTheSizeStatGives) {
  const Strings chosen = {
      tk::from_native(folder_.at("pipe.csv")),
      "/dev/null",
      tk::from_native(folder_.at("null.csv")),
      tk::from_native(folder_.at("gone.csv")),
  };
  answer("tk_getOpenFile", tk::list_of(chosen).str());
  app().add_files();
  // gone.csv was never created, so it is left out while the other three stay queued in their
  // order.
  EXPECT_EQ(app().files, (Strings{chosen[0], chosen[1], chosen[2]}));
  // The name padded to 40 characters, two spaces, the size right-aligned to 8.
  const std::string zero = "  " + std::string(5, ' ') + "0 B";
  // Only the last part of the path is shown, so /dev/null appears as "null". The padding makes 40
  // each time: 8 + 32 for pipe.csv, 4 + 36 for null.
  EXPECT_EQ(listed(), (Strings{"  pipe.csv" + std::string(32, ' ') + zero,
                               "  null" + std::string(36, ' ') + zero,
                               "  null.csv" + std::string(32, ' ') + zero}));
  EXPECT_EQ(cget(app().status_lbl, "-text"),
            "\u25c8  3 file(s) added; could not read gone.csv: No such file or directory");
  // One unreadable file is enough for the error colour, even with three added.
  EXPECT_EQ(cget(app().status_lbl, "-fg"), ERROR);
}

TEST_F(SpecialFiles, MergingTheNullDeviceGivesNoRows) {
  answer("tk_getOpenFile", tk::list_of({"/dev/null"}).str());
  app().add_files();
  const std::string output = folder_.at("out.csv");
  answer("tk_getSaveFile", tk::from_native(output));
  app().merge_files();
  // The save dialog is recorded too, so the wait is for a message box as the last entry; the
  // emptiness check keeps `back()` valid.
  ASSERT_TRUE(
      pump_until([] { return !dialogs().empty() && dialogs().back()[0] == "tk_messageBox"; }));
  EXPECT_EQ(option_of(dialogs().back(), "-title"), "Merge Complete");
  EXPECT_EQ(option_of(dialogs().back(), "-message"),
            "Output saved to:\n" + tk::from_native(output) +
                "\n\nRows loaded : 0\nDuplicates  : 0\nFinal rows  : 0");
  // No rows means no bytes at all, not even a line end.
  EXPECT_EQ(read_bytes(output), "");
}

}  // namespace
}  // namespace talvorin::testing
