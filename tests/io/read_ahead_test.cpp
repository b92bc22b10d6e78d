// Reading ahead on the helper thread gives the file's bytes in order, whatever
// its size against the blocks and slots, reports a failed read, and stops
// cleanly when the caller stops early.
#include "io/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "support/temp_folder.h"

namespace talvorin {
namespace {

auto pattern(std::size_t size) -> std::string {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char('a' + (i * 7 + i / 4099) % 26);
  return bytes;
}

// With a helper reading ahead or without, through its own slots (next) or
// into the caller's buffer (next_into).
TEST(ReadAhead, GivesEveryByteInOrder) {
  testing::TempFolder folder;
  constexpr std::size_t kBlock = ReadAhead::kBlockSize;
  const auto buffer = std::make_unique<char[]>(kBlock);
  for (const std::size_t size :
       {std::size_t(0), std::size_t(1), kBlock - 1, kBlock, kBlock + 1, 5 * kBlock + 12345}) {
    const std::string expected = pattern(size);
    const std::string path = folder.write("f.bin", expected);
    for (const bool ahead : {true, false}) {
      for (const bool into_buffer : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + (ahead ? " ahead" : " not ahead") +
                     (into_buffer ? ", into a buffer" : ""));
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string got;
        {
          ReadAhead blocks(fd, kBlock, ahead);
          while (true) {
            const ReadAhead::Block block =
                into_buffer ? blocks.next_into(buffer.get()) : blocks.next();
            ASSERT_EQ(block.error, 0);
            if (block.bytes.empty()) break;
            if (into_buffer) {
              EXPECT_EQ(block.bytes.data(), buffer.get());
            }
            got.append(block.bytes);
          }
        }
        ::close(fd);
        EXPECT_EQ(got, expected);
      }
    }
  }
}

TEST(ReadAhead, ReportsAFailedRead) {
  testing::TempFolder folder;
  const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  {
    ReadAhead blocks(fd);
    EXPECT_EQ(blocks.next().error, EISDIR);
  }
  ::close(fd);
}

TEST(ReadAhead, StopsWhenTheCallerStopsEarly) {
  testing::TempFolder folder;
  const std::string path = folder.write("f.bin", pattern(8 * ReadAhead::kBlockSize));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    ReadAhead blocks(fd);
    EXPECT_EQ(blocks.next().bytes.size(), ReadAhead::kBlockSize);
  }
  ::close(fd);
}

}  // namespace
}  // namespace talvorin
