// An output file that appears at its path only when it is complete.
//
// The bytes go to a temporary file in the output's folder (an unnamed
// O_TMPFILE file where the file system has them, else a uniquely named one)
// and `commit` renames it over the path in one step. Until then any earlier
// file at the path is untouched; a failed or abandoned write leaves no
// temporary file behind. Two writers of one path each have their own temporary
// file, so the path ends up holding one of the two complete outputs.
//
// A path that names an existing file that is not a regular file (a device, a
// FIFO) is never replaced: it is opened and written directly. A symbolic link
// is followed, so the file it points to is replaced and the link stays.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "merge/merge_error.h"

namespace talvorin {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  auto operator=(const OutputFile&) -> OutputFile& = delete;
  // Abandons the write unless `commit` succeeded.
  ~OutputFile();

  // Starts writing the file for `path`; nothing is visible there yet.
  [[nodiscard]] auto open(const std::string& path) -> std::optional<MergeError>;

  // Appends `bytes`. After a failure, later writes do nothing and report it again.
  [[nodiscard]] auto write(std::string_view bytes) -> std::optional<MergeError>;

  // Puts the complete file in place at the path.
  [[nodiscard]] auto commit() -> std::optional<MergeError>;

 private:
  enum class Mode { closed, unnamed_temp, named_temp, direct };

  auto flush() -> std::optional<MergeError>;
  auto fail(std::string_view what, int error_number) -> MergeError;
  void discard();

  Mode mode_ = Mode::closed;
  int fd_ = -1;
  std::string path_;  // as given, for messages
  std::string target_;  // the file to replace: `path_` with symbolic links followed
  std::string temp_name_;  // the temporary file's name while it has one
  bool replaces_existing_ = false;  // a regular file stood at `target_`
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::optional<MergeError> error_;  // the first failure; sticks
};

}  // namespace talvorin
