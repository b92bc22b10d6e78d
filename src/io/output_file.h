// An output file that appears at its path only when it is complete.
//
// The bytes go to a temporary file in the output's folder (an unnamed
// O_TMPFILE file where the file system has them and /proc is there to name it
// by, else a uniquely named one) and `commit` renames it over the path in one
// step. Until then any earlier file at the path is untouched; a failed or
// abandoned write leaves no temporary file behind, and a named one is
// recorded so that a process ending abruptly removes it too (temp_names.h).
// Two writers of one path each have their own temporary file, so the path
// ends up holding one of the two complete outputs.
//
// An existing file that its user may not write (mode 0444) is refused, as a
// plain write would be. An existing file that may be written in a folder that
// may not (a temporary file cannot go beside it) is built in a temporary file
// in TMPDIR and copied over in place at `commit`: the one case where a late
// failure (a full disk while copying) does not keep the old contents.
//
// A path that names an existing file that is not a regular file (a device, a
// FIFO) is never replaced: it is opened and written to. A path that names one
// of the process's descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
// written through that descriptor, in place and at its offset, appending
// where it was opened to append. What is written to either cannot be taken
// back, so it is held in an unnamed temporary file in TMPDIR (or /tmp) and
// sent at `commit`: a pipe, a FIFO or a terminal receives nothing from a
// write that fails or is abandoned, and a write that starts over sends its
// bytes once. Only a device that is not a terminal (/dev/null, /dev/full) is
// written directly. A symbolic link is followed, so the file it points to is
// replaced and the link stays.
//
// While an OutputBatch is open on the thread (output_batch.h), `commit`
// finishes the file (every write, the sync and the close) but leaves it under
// its temporary name, or held, and hands it to the batch, which puts it in
// place together with the others.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/merge_error.h"
#include "io/temp_names.h"

namespace talvorin {

class OutputBatch;

// How an unnamed temporary file is made and how it is given a name: plain
// open(2) and linkat(2). Tests replace them to act out file systems without
// O_TMPFILE and systems without /proc.
struct OutputFileCalls {
  int (*open_unnamed)(const char* folder, int flags, mode_t mode);
  int (*link_unnamed)(const char* proc_path, const char* name);
};
auto output_file_calls() -> OutputFileCalls&;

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

  // Forgets every byte written so far, to write the file again from its
  // start; a failure sticks.
  [[nodiscard]] auto start_over() -> std::optional<MergeError>;

  // Puts the complete file in place at the path, or hands it to the thread's
  // open batch to be put in place with the others.
  [[nodiscard]] auto commit() -> std::optional<MergeError>;

 private:
  friend class OutputBatch;

  enum class Mode { closed, unnamed_temp, named_temp, copied_over, held, direct };

  auto open_descriptor(int descriptor) -> std::optional<MergeError>;
  auto open_in_place() -> std::optional<MergeError>;
  auto open_temp_elsewhere() -> std::optional<MergeError>;
  auto open_hold_file(const std::string& name) -> std::optional<MergeError>;
  auto make_temp_name(const std::string& beside, const std::function<int(const char*)>& make)
      -> int;
  auto create_named_temp(const std::string& beside, mode_t mode) -> int;
  auto keep_identity() -> int;
  auto name_unnamed_temp() -> int;
  auto copy_over() -> std::optional<MergeError>;
  auto send_held() -> std::optional<MergeError>;
  auto flush() -> std::optional<MergeError>;
  auto finish() -> std::optional<MergeError>;
  auto put_in_place() -> std::optional<MergeError>;
  void take_over(OutputFile& other);
  [[nodiscard]] auto write_failure() const -> std::string;
  auto fail(std::string_view what, int error_number) -> MergeError;
  void discard();

  Mode mode_ = Mode::closed;
  int fd_ = -1;
  std::string path_;  // as given, for messages
  std::string target_;  // the file to replace: `path_` with symbolic links followed
  std::string temp_name_;  // the temporary file's name while it has one
  TempNameRecord temp_record_;  // `temp_name_`, for a process that ends abruptly
  std::string hold_folder_;  // where the bytes are held, in `copied_over` and `held` modes
  int target_fd_ = -1;  // what the bytes go to at commit, in `copied_over` and `held` modes
  bool replaces_existing_ = false;  // a regular file stood at `target_`
  struct stat existing_ {};  // that file's owner and mode
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::optional<MergeError> error_;  // the first failure; sticks
};

}  // namespace talvorin
