// Inputs that can be read only once: a FIFO whose writer stays open, and
// standard input. Faults are reported as soon as they are read, and rows out
// of order are merged as well as from a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/merge_engine.h"
#include "merge/candle_reader.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::read_bytes;
using testing::TempFolder;

// Writes `bytes` into the FIFO at `path` and keeps it open until release().
class IdleWriter {
 public:
  IdleWriter(const std::string& path, std::string bytes)
      : thread_([this, path, bytes = std::move(bytes)] {
          const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0) return;
          if (::write(fd, bytes.data(), bytes.size()) < 0) {
          }
          released_.get_future().wait();
          ::close(fd);
        }) {}
  ~IdleWriter() {
    release();
    thread_.join();
  }
  void release() {
    if (!released_set_) released_.set_value();
    released_set_ = true;
  }

 private:
  std::promise<void> released_;
  bool released_set_ = false;
  std::thread thread_;
};

// The writer of each case writes a fault and then stays idle: the read must
// fail at once rather than wait for the writer to write again or close.
TEST(UnseekableInput, FaultInAFifoIsReportedWhileItsWriterIsIdle) {
  struct Case {
    const char* name;
    bool through_the_merge;
  };
  const Case cases[] = {{"read_candle_file", false}, {"run_merge", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string fifo = folder.at("feed.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    IdleWriter writer(fifo, "2024.01.01,00:00,a,1,2,3,4\n\xFF\n");
    auto reading = std::async(std::launch::async, [&]() -> std::optional<MergeError> {
      if (!c.through_the_merge) {
        class Ignore final : public CandleSink {
          void on_row(const CandleRecordView&) override {}
        } ignore;
        return read_candle_file(fifo, ignore);
      }
      MergeObserver quiet;
      const std::vector<std::string> inputs = {fifo};
      return run_merge(inputs, folder.at("out.csv"), quiet);
    });
    // Far longer than the read takes; the writer is released afterwards either way.
    const bool answered = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    writer.release();
    const auto error = reading.get();
    EXPECT_TRUE(answered) << "the read waited for the idle writer";
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(
        error->message,
        fifo +
            ": line 2, column 1: invalid UTF-8 byte 0xFF at offset 27 (no character starts with this byte)");
  }
}

// Standard input, named "-", read once among files; its rows out of order.
TEST(UnseekableInput, StandardInputIsMergedWithTheFiles) {
  TempFolder folder;
  const std::string file =
      folder.write("a.csv", "2024.01.01,00:01,file,1,2,3,4\n2024.01.01,00:03,file,1,2,3,4\n");
  const std::string piped = "2024.01.01,00:03,stdin,1,2,3,4\n2024.01.01,00:00,stdin,1,2,3,4\n";
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  ASSERT_EQ(::write(channel[1], piped.data(), piped.size()), ssize_t(piped.size()));
  ::close(channel[1]);
  const int saved_stdin = ::dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(::dup2(channel[0], STDIN_FILENO), STDIN_FILENO);
  ::close(channel[0]);

  MergeObserver quiet;
  MergeOptions options;
  options.dash_is_stdin = true;
  const std::vector<std::string> inputs = {file, "-"};
  const auto error = run_merge(inputs, folder.at("out.csv"), quiet, options);
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ASSERT_EQ(error, std::nullopt);
  EXPECT_EQ(
      read_bytes(folder.at("out.csv")),
      "2024.01.01,00:00,stdin,1,2,3,4\r\n2024.01.01,00:01,file,1,2,3,4\r\n2024.01.01,00:03,file,1,2,3,4\r\n");
}

}  // namespace
}  // namespace talvorin
