// Several output files put in place together, so that a run leaves all of
// them new or all of them as they were.
//
// While a batch is open on a thread, every OutputFile committed there is
// finished (written, synced and closed under its temporary name, or held in
// TMPDIR) and handed to the batch instead of being put in place. `commit`
// then puts them all in place: first what goes to a pipe, a terminal or
// another file that cannot be replaced (standard output), which cannot be
// taken back; then, with the destination folders locked and the ending
// signals held off, the copies over files in folders that may not be written
// and the renames. A batch that is not committed, or whose commit fails
// before the renames, removes every temporary file and leaves every file at
// its path as it was; a process ending by a signal before then removes them
// too (temp_names.h).
//
// The lock is flock(2) on each destination folder itself, taken in one order
// (by device and inode) and held from before the first copy or rename to
// after the last: two batches writing to the same paths at once do not
// interleave their renames, so the paths end up holding one batch's files
// whole. The folder is there by then and needs no lock file beside the
// outputs that would have to be made, left behind or raced over; it is
// advisory, between batches only. Where a folder cannot be locked (flock not
// supported there, as on some network file systems) the renames go ahead
// unlocked.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "io/merge_error.h"
#include "io/output_file.h"

namespace talvorin {

class OutputBatch {
 public:
  // Opens the batch on the calling thread, in place of any open there before.
  OutputBatch();
  OutputBatch(const OutputBatch&) = delete;
  auto operator=(const OutputBatch&) -> OutputBatch& = delete;
  // Abandons every file not put in place; the thread's earlier batch, if
  // any, is open again.
  ~OutputBatch();

  // The batch open on the calling thread, or null.
  static auto current() -> OutputBatch*;

  // Takes a finished file (OutputFile::commit).
  void add(std::unique_ptr<OutputFile> file);

  // Puts every file in place, in the order above; the first failure. The
  // batch is closed on the thread from then on.
  [[nodiscard]] auto commit() -> std::optional<MergeError>;

 private:
  auto put_files_in_place() -> std::optional<MergeError>;

  std::vector<std::unique_ptr<OutputFile>> files_;
  OutputBatch* previous_ = nullptr;
  bool open_ = true;
};

}  // namespace talvorin
