// An input of a merge, opened for its one reading pass: a file by its path,
// or standard input where the caller lets "-" name it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/merge_error.h"

namespace talvorin {

// "<path>: <what>: <the system's description of errno>".
auto system_error(const std::string& path, const char* what) -> MergeError;

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  auto operator=(const InputFile&) -> InputFile& = delete;
  // Closes the file, but never standard input.
  ~InputFile();

  // Opens `path`; "-" is standard input when `dash_is_stdin`.
  [[nodiscard]] auto open(const std::string& path, bool dash_is_stdin) -> std::optional<MergeError>;

  [[nodiscard]] auto fd() const -> int { return fd_; }
  // A regular file: its size is known, and reading it never waits for a writer.
  [[nodiscard]] auto regular() const -> bool { return regular_; }
  [[nodiscard]] auto size() const -> std::uint64_t { return size_; }
  // The size of a regular file now (the size at opening if fstat fails).
  [[nodiscard]] auto size_now() const -> std::uint64_t;

  // The read blocks for this input, at most `block_size` bytes each: smaller
  // for a regular file that fits in less.
  [[nodiscard]] auto block_size_for(std::size_t block_size) const -> std::size_t;
  // Whether reading ahead on a helper thread can pay: only for a regular file
  // (see ReadAhead) of more than one block.
  [[nodiscard]] auto worth_reading_ahead(std::size_t block_size) const -> bool {
    return regular_ && size_ > block_size;
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
  bool regular_ = false;
  std::uint64_t size_ = 0;
};

// True when `path` names an existing regular file (symbolic links followed),
// which can be opened again and read again; standard input never can.
auto is_rereadable(const std::string& path, bool dash_is_stdin) -> bool;

}  // namespace talvorin
