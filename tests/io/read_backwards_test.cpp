// Reading a file from its end gives blocks of whole lines, each from before
// the one returned last, which together hold every byte once in the file's
// order; a line longer than a read is kept whole, one too long is reported,
// and the last line may lack its line end.
#include "io/read_backwards.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace talvorin {
namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::size_t block_size;
  std::vector<std::string> expected;  // the blocks, in the order returned
};

auto cases() -> std::vector<Case> {
  const std::string long_line = std::string(5000, 'x') + "\n";
  return {
      {"empty file", "", 4, {}},
      {"one line, no line end", "abc", 2, {"abc"}},
      {"one line", "abc\n", 100, {"abc\n"}},
      {"lines in one read", "a\nbb\nccc\n", 100, {"a\nbb\nccc\n"}},
      // A read that ends in an LF cannot tell where its first line starts.
      {"a read per line", "a1\nb2\nc3\n", 3, {"c3\n", "a1\nb2\n"}},
      {"lines across reads", "aaa\nbbbbb\ncc\n", 4, {"cc\n", "bbbbb\n", "aaa\n"}},
      {"last line without line end", "aaa\nbbb\ncc", 4, {"cc", "aaa\nbbb\n"}},
      {"CR LF kept whole", "ab\r\ncd\r\nef\r\n", 5, {"ef\r\n", "cd\r\n", "ab\r\n"}},
      {"lone CR inside a block", "a\rb\nc\rd\n", 100, {"a\rb\nc\rd\n"}},
      {"empty lines", "\n\n\na\n", 2, {"\na\n", "\n\n"}},
      {"a line many reads long", "a\n" + long_line + "b\n", 64, {"b\n", "a\n" + long_line}},
      {"a line many reads long, not the first",
       std::string(3000, 'a') + "\n" + long_line + "c\n",
       2000,
       {"c\n", long_line, std::string(3000, 'a') + "\n"}},
      {"a read of one byte", "ab\ncd\n", 1, {"cd\n", "ab\n"}},
  };
}

auto read_all(const std::string& path, std::size_t block_size, bool& too_long)
    -> std::vector<std::string> {
  const int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  const auto size = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END));
  ReadBackwards blocks(fd, size, block_size);
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::vector<std::string> got;
  too_long = false;
  std::uint64_t end = size;
  while (true) {
    const ReadBackwards::Block block = blocks.next_into(buffer, capacity);
    EXPECT_EQ(block.error, 0);
    too_long = block.too_long;
    if (block.bytes.empty()) break;
    // Each block ends where the one before it starts, and starts a line.
    EXPECT_EQ(block.offset + block.bytes.size(), end);
    if (block.offset != 0) {
      char before = 0;
      EXPECT_EQ(::pread(fd, &before, 1, off_t(block.offset) - 1), 1);
      EXPECT_EQ(before, '\n');
    }
    end = block.offset;
    got.emplace_back(block.bytes);
  }
  ::close(fd);
  return got;
}

TEST(ReadBackwards, GivesWholeLinesFromTheEnd) {
  testing::TempFolder folder;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.write("f.csv", c.bytes);
    bool too_long = false;
    EXPECT_EQ(read_all(path, c.block_size, too_long), c.expected);
    EXPECT_FALSE(too_long);
  }
}

TEST(ReadBackwards, ReportsALineTooLong) {
  testing::TempFolder folder;
  std::string before;
  while (before.size() < (std::size_t{2} << 20)) before += "a line before\n";
  const std::string path = folder.write(
      "f.csv",
      before + std::string(ReadBackwards::kMaxLine + (std::size_t{2} << 20), 'x') + "\nb\n");
  bool too_long = false;
  // Compared whole: a failure would print megabytes.
  EXPECT_TRUE(read_all(path, std::size_t{1} << 20, too_long) == std::vector<std::string>{"b\n"});
  EXPECT_TRUE(too_long);
}

TEST(ReadBackwards, ReportsAFailedRead) {
  testing::TempFolder folder;
  const std::string path = folder.write("f.csv", "a\nb\n");
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ReadBackwards blocks(fd, 4, 2);
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  const ReadBackwards::Block block = blocks.next_into(buffer, capacity);
  EXPECT_EQ(block.error, EBADF);
  EXPECT_TRUE(blocks.next_into(buffer, capacity).bytes.empty());
  ::close(fd);
}

}  // namespace
}  // namespace talvorin
