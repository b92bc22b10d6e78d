// File names under a locale that names no character set (LANG=C, or no
// locale variable at all): a UTF-8 name and a name that is not UTF-8 are
// listed by Tk's own open dialog, queued, shown readably in the list and the
// messages, and merged from the very bytes on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/support/app_fixture.h"
#include "support/temp_folder.h"
#include "tk/native_text.h"
#include "tk/support/locale_variables.h"

namespace talvorin::testing {
namespace {

using Strings = std::vector<std::string>;

const std::string kUtf8Name = "gr\u00fc\u00df \u20ac.csv";  // as on the disk
const std::string kOtherName = "caf\xE9 \xFF.csv";  // Latin-1 bytes: not UTF-8

class LocaleNames : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    app().clear_files();
  }

  // Waits for the merge's closing box; returns its title and message.
  static auto box() -> std::pair<std::string, std::string> {
    if (!pump_until([] { return !dialogs().empty() && dialogs().back()[0] == "tk_messageBox"; })) {
      return {"<no box>", ""};
    }
    return {option_of(dialogs().back(), "-title"), option_of(dialogs().back(), "-message")};
  }
};

TEST_F(LocaleNames, ListedReadablyAndMergedFromTheBytesOnTheDisk) {
  const std::map<std::string, std::string> locales[] = {{{"LANG", "C"}}, {}};
  for (const auto& variables : locales) {
    SCOPED_TRACE(variables.empty() ? "no locale variable" : "LANG=C");
    const LocaleVariables locale(variables);
    app().clear_files();
    TempFolder folder;
    const std::string first_row = "2024.01.05,09:00,1,2,3,4,5\r\n";
    const std::string second_row = "2024.01.05,09:01,1,2,3,4,5\r\n";
    folder.write(kUtf8Name, first_row);
    folder.write(kOtherName, second_row);

    // The dialog lists both; the UTF-8 name reads as the text it is.
    Strings shown;
    const Strings names = {tk::from_native(kOtherName), tk::from_native(kUtf8Name)};
    const auto chosen = real_open_dialog(folder.path(), names, shown);
    std::sort(shown.begin(), shown.end());
    Strings expected_shown = names;
    std::sort(expected_shown.begin(), expected_shown.end());
    EXPECT_EQ(shown, expected_shown);
    EXPECT_EQ(tk::from_native(kUtf8Name), kUtf8Name);

    answer("tk_getOpenFile", chosen);
    app().add_files();
    ASSERT_EQ(app().files.size(), 2u);
    EXPECT_EQ(tk::to_native(app().files[0]), folder.at(kOtherName));
    EXPECT_EQ(tk::to_native(app().files[1]), folder.at(kUtf8Name));
    // Names padded to 40 characters, then the size right-aligned to 8.
    const std::string size = std::string(2 + 4, ' ') + "28 B";
    EXPECT_EQ(listed(), (Strings{"  caf\uFFFD \uFFFD.csv" + std::string(30, ' ') + size,
                                 "  " + kUtf8Name + std::string(30, ' ') + size}));
    EXPECT_EQ(cget(app().status_lbl, "-text"), "\u25c8  2 file(s) added");

    const std::string output = folder.at("out " + kOtherName);
    answer("tk_getSaveFile", tk::from_native(output));
    app().merge_files();
    const auto [title, message] = box();
    EXPECT_EQ(title, "Merge Complete");
    EXPECT_EQ(message.substr(0, message.find("\n\n")),
              "Output saved to:\n" + folder.path() + "/out caf\uFFFD \uFFFD.csv");
    EXPECT_EQ(read_bytes(output), first_row + second_row);

    // Gone before the merge: named readably in the error box.
    std::filesystem::remove(folder.at(kOtherName));
    answer("tk_getSaveFile", tk::from_native(folder.at("second.csv")));
    app().merge_files();
    const auto [failed, reason] = box();
    EXPECT_EQ(failed, "Merge Failed");
    EXPECT_EQ(reason,
              folder.path() + "/caf\uFFFD \uFFFD.csv: cannot open: No such file or directory");

    // Queued again while gone: named readably in the status line.
    answer("tk_getOpenFile", tk::list_of({app().files[0]}).str());
    app().clear_files();
    app().add_files();
    EXPECT_EQ(cget(app().status_lbl, "-text"),
              "\u25c8  Could not read caf\uFFFD \uFFFD.csv: No such file or directory");
  }
}

}  // namespace
}  // namespace talvorin::testing
