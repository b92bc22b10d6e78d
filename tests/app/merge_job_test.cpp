// MERGE & SAVE end to end in the window: the empty-queue warning, a cancelled
// save, a whole merge on the worker with every display update it posts, and
// a failed one. The queue is set directly; the dialogs answer from the fixture.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/output_turns.h"
#include "app/palette.h"
#include "app/support/app_fixture.h"

namespace talvorin::testing {
namespace {

namespace fs = std::filesystem;

class MergeJob : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    dir_ = fs::temp_directory_path() /
           ("talvorin-merge-job-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    app().files.clear();
    reset_displays();
  }
  void TearDown() override {
    app().files.clear();
    fs::remove_all(dir_);
  }

  auto write(const std::string& name, const std::string& content) -> std::string {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static void reset_displays() {
    app()._set_status("before");
    app()._set_progress(0);
    interp().call(app().prog_label, "configure", "-text", "Idle", "-fg", MUTED);
    for (const auto& [key, label] : app()._stat_cards) {
      interp().call(label, "configure", "-text", "\u2014");
    }
  }

  static auto card(const char* key) -> std::string {
    return cget(app()._stat_cards.at(key), "-text");
  }
  static auto status() -> std::string { return cget(app().status_lbl, "-text"); }
  static auto caption() -> std::string { return cget(app().prog_label, "-text"); }
  static auto bar_items() -> std::size_t {
    return interp().call(app().prog_canvas, "find", "all").elements().size();
  }
  // Waits for the worker's closing message box.
  static auto wait_for_box() -> bool {
    return pump_until([] {
      for (const auto& call : dialogs()) {
        if (call[0] == "tk_messageBox") return true;
      }
      return false;
    });
  }

  fs::path dir_;
};

TEST_F(MergeJob, EmptyQueueShowsOnlyTheWarning) {
  app().merge_files();
  ASSERT_EQ(dialogs().size(), 1u);
  const auto& box = dialogs()[0];
  EXPECT_EQ(box[0], "tk_messageBox");
  EXPECT_EQ(box.size(), 9u);
  EXPECT_EQ(option_of(box, "-icon"), "warning");
  EXPECT_EQ(option_of(box, "-type"), "ok");
  EXPECT_EQ(option_of(box, "-title"), "No Files");
  EXPECT_EQ(option_of(box, "-message"), "Add CSV files to the queue first.");
  EXPECT_EQ(status(), "\u25c8  before");
  EXPECT_EQ(caption(), "Idle");
}

TEST_F(MergeJob, CancelledSaveChangesNothing) {
  const auto input = write("a.csv", "2024.01.02,10:00,1,2,3,4,5\n");
  app().files = {input};
  answer("tk_getSaveFile", "");
  app().merge_files();
  interp().call("update");
  ASSERT_EQ(dialogs().size(), 1u);
  const auto& save = dialogs()[0];
  EXPECT_EQ(save[0], "tk_getSaveFile");
  EXPECT_EQ(save.size(), 7u);  // three options and nothing else
  EXPECT_EQ(option_of(save, "-title"), "Save Merged CSV As");
  EXPECT_EQ(option_of(save, "-defaultextension"), ".csv");
  EXPECT_EQ(option_of(save, "-filetypes"), "{{CSV Files} *.csv}");
  EXPECT_EQ(status(), "\u25c8  before");
  EXPECT_EQ(card("total"), "\u2014");
  EXPECT_EQ(app().files, (std::vector<std::string>{input}));
}

TEST_F(MergeJob, SuccessfulMergeReportsEveryStep) {
  // Two files that share 10:01; the first file's row wins. 1,200 rows in all
  // so that the counts show their comma groups.
  std::string first;
  std::string second;
  for (int i = 0; i < 600; ++i) {
    const auto minute = [](int m) {
      char text[32];
      std::snprintf(text, sizeof text, "2024.01.%02d,%02d:%02d", 1 + m / 1440, (m / 60) % 24,
                    m % 60);
      return std::string(text);
    };
    first += minute(i) + ",1,2,3,4,5\r\n";
    second += minute(i < 300 ? i : 1000 + i) + ",9,9,9,9,9\r\n";
  }
  const auto a = write("first [a].csv", first);
  const auto b = write("second {b}.csv", second);
  app().files = {a, b};
  const auto output = (dir_ / "merged $out.csv").string();
  answer("tk_getSaveFile", output);

  // Record every caption the bar shows, in order.
  std::vector<std::string> captions;
  interp().create_command("record_caption", [&captions](const std::vector<tk::Obj>&) {
    captions.push_back(caption());
    return tk::Obj();
  });
  interp().call("trace", "add", "execution", app().prog_label, "leave", "record_caption");

  app().merge_files();
  ASSERT_TRUE(wait_for_box());
  interp().call("trace", "remove", "execution", app().prog_label, "leave", "record_caption");

  const std::vector<std::string> expected_captions = {
      "Reading first [a].csv\u2026", "Reading second {b}.csv\u2026",
      "Sorting by datetime\u2026",   "Removing duplicates\u2026",
      "Writing output file\u2026",   "Complete \u2014 900 candles written"};
  EXPECT_EQ(captions, expected_captions);
  EXPECT_EQ(cget(app().prog_label, "-fg"), TEXT);
  EXPECT_EQ(bar_items(), 3u);  // full: background and both bands, no marker
  EXPECT_EQ(status(), "\u25c8  \u2713  Merged 900 rows  |  Removed 300 duplicates");
  EXPECT_EQ(cget(app().status_lbl, "-fg"), SUCCESS);
  EXPECT_EQ(card("total"), "1,200");
  EXPECT_EQ(card("dupes"), "300");
  EXPECT_EQ(card("merged"), "900");

  ASSERT_EQ(dialogs().size(), 2u);
  const auto& box = dialogs()[1];
  EXPECT_EQ(option_of(box, "-icon"), "info");
  EXPECT_EQ(option_of(box, "-type"), "ok");
  EXPECT_EQ(option_of(box, "-title"), "Merge Complete");
  EXPECT_EQ(option_of(box, "-message"), "Output saved to:\n" + output +
                                            "\n\nRows loaded : 1,200\nDuplicates  : 300\n"
                                            "Final rows  : 900");
  ASSERT_TRUE(fs::exists(output));
  std::ifstream in(output, std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "2024.01.01,00:00,1,2,3,4,5\r");
}

TEST_F(MergeJob, MissingInputFailsWithoutOutput) {
  interp().call(app()._stat_cards.at("total"), "configure", "-text", "7");
  const auto present = write("present.csv", "2024.01.02,10:00,1,2,3,4,5\n");
  const auto missing = (dir_ / "gone.csv").string();
  app().files = {present, missing};
  const auto output = (dir_ / "out.csv").string();
  answer("tk_getSaveFile", output);

  app().merge_files();
  ASSERT_TRUE(wait_for_box());

  ASSERT_EQ(dialogs().size(), 2u);
  const auto& box = dialogs()[1];
  EXPECT_EQ(option_of(box, "-icon"), "error");
  EXPECT_EQ(option_of(box, "-type"), "ok");
  EXPECT_EQ(option_of(box, "-title"), "Merge Failed");
  const auto message = option_of(box, "-message");
  EXPECT_NE(message.find("gone.csv"), std::string::npos) << message;
  EXPECT_EQ(status(), "\u25c8  Error: " + message);
  EXPECT_EQ(cget(app().status_lbl, "-fg"), ERROR);
  EXPECT_EQ(caption(), "Failed");
  EXPECT_EQ(cget(app().prog_label, "-fg"), TEXT);
  EXPECT_EQ(bar_items(), 1u);
  EXPECT_EQ(card("total"), "7");
  EXPECT_EQ(card("dupes"), "\u2014");
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(MergeJob, QueueChangedAfterAcceptanceDoesNotReachTheMerge) {
  const auto a = write("a.csv", "2024.01.02,10:00,1,2,3,4,5\n");
  app().files = {a};
  answer("tk_getSaveFile", (dir_ / "out.csv").string());
  app().merge_files();
  app().files.push_back((dir_ / "added later.csv").string());  // does not exist
  ASSERT_TRUE(wait_for_box());
  EXPECT_EQ(option_of(dialogs().back(), "-title"), "Merge Complete");
  EXPECT_EQ(card("total"), "1");
}

// Two merges to one output: the earlier one reads a FIFO and so cannot end
// before the test writes to it; the later one has read everything at once.
// The later one waits for the earlier one to save first, so the file left is
// the later one's, and the boxes come in the order the merges were started.
TEST_F(MergeJob, MergesToOnePathSaveInTheOrderStarted) {
  const auto fifo = (dir_ / "arriving.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto later = write("later.csv", "2024.01.03,10:00,later,2,3,4,5\n");
  const auto output = (dir_ / "out.csv").string();
  answer("tk_getSaveFile", output);
  const auto boxes = [] {
    std::vector<DialogCall> shown;
    for (const auto& call : dialogs()) {
      if (call[0] == "tk_messageBox") shown.push_back(call);
    }
    return shown;
  };
  // Lets the earlier merge read its rows, also when the test fails half-way.
  struct FifoWriter {
    std::string path;
    bool written = false;
    void write() {
      if (written) return;
      written = true;
      std::ofstream(path, std::ios::binary)
          << "2024.01.01,09:00,earlier,2,3,4,5\n2024.01.02,09:00,earlier,2,3,4,5\n";
    }
    ~FifoWriter() { write(); }
  } writer{fifo};

  app().files = {fifo};
  app().merge_files();
  app().files = {later};
  app().merge_files();
  ASSERT_TRUE(pump_until([&] { return output_turns().waiting(output) == 1 || !boxes().empty(); }));
  writer.write();
  ASSERT_TRUE(pump_until([&] { return boxes().size() == 2; }));

  const auto first = option_of(boxes()[0], "-message");
  const auto second = option_of(boxes()[1], "-message");
  EXPECT_EQ(option_of(boxes()[0], "-title"), "Merge Complete");
  EXPECT_EQ(option_of(boxes()[1], "-title"), "Merge Complete");
  EXPECT_NE(first.find("Final rows  : 2"), std::string::npos) << first;
  EXPECT_NE(second.find("Final rows  : 1"), std::string::npos) << second;
  std::ifstream in(output, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "2024.01.03,10:00,later,2,3,4,5\r\n");
}

// A FIFO output whose reader goes away with most of the output unread fails
// the merge with the system's word for it; the program goes on.
TEST_F(MergeJob, FifoOutputWhoseReaderLeavesFails) {
  std::string rows;
  for (int minute = 0; minute < 10000; ++minute) {
    rows += "2024.01." + std::to_string(1 + minute / 1440) + "," +
            std::to_string(minute / 60 % 24) + ":" + std::to_string(minute % 60) +
            ",1.1,1.2,1.0,1.15,42\n";
  }
  app().files = {write("many.csv", rows)};  // far more than a pipe holds
  const auto fifo = (dir_ / "reader.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  answer("tk_getSaveFile", fifo);
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char first;
    EXPECT_EQ(::read(fd, &first, 1), 1);
    ::close(fd);
  });
  app().merge_files();
  const bool boxed = wait_for_box();
  reader.join();
  ASSERT_TRUE(boxed);
  EXPECT_EQ(option_of(dialogs().back(), "-title"), "Merge Failed");
  EXPECT_EQ(option_of(dialogs().back(), "-message"), fifo + ": cannot write: Broken pipe");
}

TEST_F(MergeJob, UpdateStatsSkipsUnknownKeysAndDashesFractions) {
  app()._update_stats({{"total", 1234567}, {"nonsense", 5}, {"dupes", 2.5}, {"merged", 3.0}});
  EXPECT_EQ(card("total"), "1,234,567");
  EXPECT_EQ(card("dupes"), "\u2014");
  EXPECT_EQ(card("merged"), "3");
  app()._update_stats({{"total", 0}, {"dupes", 0}, {"merged", 0}});
  EXPECT_EQ(card("total"), "0");
  EXPECT_EQ(card("dupes"), "0");
  EXPECT_EQ(card("merged"), "0");
}

}  // namespace
}  // namespace talvorin::testing
