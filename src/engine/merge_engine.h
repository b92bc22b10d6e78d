// The merge job without a user interface: read every input in order, sort the
// rows by timestamp (stable), keep the first row of each timestamp, and write
// the survivors. Progress is reported to an observer, on the calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clock/input_clock.h"
#include "engine/merge_audit.h"
#include "engine/row_stage.h"
#include "io/merge_error.h"
#include "merge/candle_layout.h"
#include "merge/layout_writer.h"
#include "merge/text_decoder.h"

namespace talvorin {

struct MergeSummary {
  std::uint64_t loaded = 0;  // accepted rows over all inputs
  std::uint64_t dupes = 0;  // loaded - merged
  std::uint64_t merged = 0;  // rows written: distinct timestamps
};

// Each input's first accepted rows' keys, by queue position, in file order:
// its timeframe told without following every row.
struct FirstKeys {
  static constexpr std::size_t kMost = 4096;  // of each input
  std::vector<std::vector<std::uint64_t>> inputs;
};

enum class MergePhase { sorting, deduplicating, writing };

// What the merge is doing now, as it happens (MergePhase's steps are told
// only once the rows are written, for the window's bar): reading the inputs
// and merging them to the output as they come; reading an input out of
// time order into sorted runs; merging runs into fewer; putting the
// finished output in place.
enum class MergeStage { reading, sorting_runs, merging, writing };

// Everything the engine tells about a run, in this order on success:
// on_start, on_file for each input, on_loaded, on_phase(sorting),
// on_phase(deduplicating), on_counts, on_phase(writing), on_done.
// A failure calls on_failed and nothing after it. Meanwhile, on_stage as each
// stage starts, and on_read once per read block taken: the bytes of the
// inputs read so far in this pass (it starts again at 0 when the merge
// starts again) and of all the regular-file inputs.
class MergeObserver {
 public:
  virtual ~MergeObserver() = default;
  virtual void on_start() {}
  virtual void on_file(std::size_t /*index*/, std::size_t /*count*/, std::string_view /*path*/) {}
  virtual void on_loaded(std::uint64_t /*loaded*/) {}
  virtual void on_phase(MergePhase /*phase*/) {}
  virtual void on_counts(std::uint64_t /*dupes*/, std::uint64_t /*merged*/) {}
  virtual void on_done(const MergeSummary& /*summary*/) {}
  virtual void on_failed(const MergeError& /*error*/) {}
  virtual void on_stage(MergeStage /*stage*/) {}
  virtual void on_read(std::uint64_t /*read*/, std::uint64_t /*total*/) {}
  // Something in input `index` that needs a look but did not stop the merge
  // (InputRows::notes), told once per input, before on_done.
  virtual void on_input_note(std::size_t /*index*/, std::string_view /*note*/) {}
};

// How a merge may use the machine, and who else listens.
struct MergeOptions {
  // Most bytes of rows held in memory at once for inputs that are not in time
  // order; beyond it, sorted runs go to temporary files.
  static constexpr std::size_t kDefaultMemoryBudget = std::size_t{256} << 20;
  std::size_t memory_budget = kDefaultMemoryBudget;
  // Bytes of read blocks, and of the rows parsed from them, of all the inputs
  // merged at once; the read buffers of the sorted runs merged at once take a
  // third as much again. More inputs or runs than that holds are merged in
  // stages, so the memory taken does not grow with their count.
  static constexpr std::size_t kDefaultReadMemory = std::size_t{24} << 20;
  std::size_t read_memory = kDefaultReadMemory;
  // For tests and fuzzing: every input and run is read in blocks of this many
  // bytes, however small (0: as the read memory and the inputs call for).
  std::size_t read_block = 0;
  // Threads that cut inputs out of time order into sorted runs: the reading
  // thread and helpers that sort and store the runs while it reads on. 1:
  // the reading thread alone; 0: as many as pay on the cores this process
  // may use, within the memory budget.
  std::size_t sort_threads = 0;
  // Hears every skipped record and every kept and dropped row; may be null.
  MergeAudit* audit = nullptr;
  // Whether an audit that hears_rows_read is told each streaming input's rows
  // as they are read (MergeAudit::on_rows_read), on helpers of their own:
  // by default where the process may use enough cores for them; tests
  // choose.
  std::optional<bool> rows_told_as_read;
  // An input named "-" is standard input (talvorin-merge), read once.
  bool dash_is_stdin = false;
  // Each input's layout, by queue position; an input past the end is read in
  // the default layout.
  std::vector<InputLayout> layouts;
  // The inputs' and the output's clocks: rows are then ordered by instant, and
  // shown on the output's clock. Null: rows are ordered by their own date and
  // time, and kept as they stand.
  const MergeClocks* clocks = nullptr;
  // Takes the kept rows in the writer's place and writes the output itself
  // (RowStage); null: the kept rows are written as they are.
  RowStage* stage = nullptr;
  // How the output is written: by default in the candle file's own layout,
  // rows as they stand, CR LF, no header.
  OutputForm output_form;
  // Each input's encoding, by queue position; an input past the end is UTF-8.
  std::vector<TextEncoding> encodings;
  // Minutes each input's rows are moved by before the merge, by queue
  // position (--stamped-at close: back by the input's timeframe, a day at
  // most); their date and time are written anew. An input past the end, or
  // of 0, keeps its rows' times.
  std::vector<std::int64_t> shifts;
  // Given each input's first keys on success, when not null.
  FirstKeys* first_keys = nullptr;
};

// Runs one merge. The output path is touched only once every input has been
// read, and an existing file there is replaced only by a complete output.
auto run_merge(std::span<const std::string> inputs, const std::string& output,
               MergeObserver& observer) -> std::optional<MergeError>;
auto run_merge(std::span<const std::string> inputs, const std::string& output,
               MergeObserver& observer, const MergeOptions& options) -> std::optional<MergeError>;

}  // namespace talvorin
