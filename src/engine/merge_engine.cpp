// See merge_engine.h.
//
// The merge as a stream. Inputs whose timestamps never go down (candle files
// almost always) are read side by side, a block at a time, and merged as they
// are read: a heap of the inputs' next rows, ordered by timestamp and then
// queue position, hands out the rows in output order; the first of each
// timestamp is written at once, the later ones are dropped. Memory is a few
// blocks per input, whatever the inputs' size, the blocks sized so that all of
// them take the read memory (MergeOptions::read_memory). The inputs are parsed a batch
// ahead on a helper thread (ParseAhead), and the output is written behind on
// another (WriteBehind), so the merging thread only merges. Where there are
// cores for it, an audit's work on each streaming input's own rows (each
// row's checks, the input's series) is done on more helpers as the rows are
// read (MergeAudit::on_rows_read), not as the merge takes them. The heap is
// passed by while one input's rows come before every other's, and while a
// second input only repeats the first's timestamps (RunMerger::next_span),
// an audit hearing the rows taken and dropped meanwhile as they go; rows
// that stand one after another in a read block are written as one piece.
// An output in another form (MergeOptions::output_form) hears each row
// taken instead, with its key, and writes it anew (LayoutOutput).
//
// An input that is out of order is read once by itself into sorted runs
// (SortedRuns: chunks of at most the memory budget, sorted stably, spilled to
// an unnamed temporary file beyond the budget), and its runs take its place in
// the merge, ties between them going by run order. Disorder is met while
// streaming: the merge then starts again with that input in runs, after one
// pass that finds the other inputs out of order, so a queue of unsorted files
// costs one extra start, not one per file. Inputs that cannot be read twice
// (standard input, pipes, FIFOs) always go to runs, first.
//
// An input found out of order at its first rows, which until then all had one
// timestamp, may run newest first: it is streamed again read from its end
// (InputRows::read_from_end), its rows in the order and with the first-row-wins
// choice of its sorted runs. Found out of order that way too, it goes to runs.
//
// The output is written to a temporary file that is put in place only when
// the merge succeeds (or, where the output cannot be replaced, sent there
// then), and is opened once: a merge that starts again starts the temporary
// file again. A failure of the output is reported only after every
// input has been read and counted, as when the output was opened last. Of
// several faulty inputs the first in queue order is reported: before a fault
// is reported, every input before it is read to its end.
//
// More inputs than files may be open at once, or than the read memory holds
// with the smallest blocks, are merged in stages: groups of consecutive
// inputs in queue order to runs in the temporary file, then the runs. Stored
// runs beyond what the read memory holds with the smallest buffers are
// merged in passes the same way (and SortedRuns keeps an input's runs few as
// it cuts them), so memory does not grow with the count of inputs or runs.
#include "engine/merge_engine.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/helper_crew.h"
#include "engine/input_rows.h"
#include "engine/layout_output.h"
#include "engine/run_merger.h"
#include "engine/sorted_runs.h"
#include "engine/spill_file.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/write_behind.h"

namespace talvorin {

namespace {

// Of MergeOptions::read_memory, an input merged costs its two batches (each a
// read block and the rows parsed from it, about as large again) and, read
// ahead, the blocks on their way: in all, so many blocks. The read buffers of
// the stored runs merged at once share a third of it.
constexpr std::size_t kBlocksPerInput = 3;
constexpr std::size_t kBlocksReadAhead = 3;
constexpr std::size_t kRunShare = 3;
constexpr std::size_t kMinBlock = std::size_t{4} << 10;
constexpr std::size_t kMaxBlock = std::size_t{1} << 20;
constexpr std::size_t kMinRunBuffer = std::size_t{4} << 10;
// Inputs beyond this many merged at once are read on the merging thread: the
// second core writes the output, and a helper thread per input would only add
// the cost of handing blocks between threads.
constexpr std::size_t kMaxReadAheadInputs = 1;
// Cores from which the rows of streaming inputs are told to an audit as they
// are read (MergeAudit::on_rows_read), by ParseAhead::kMostHelpers helpers:
// with fewer the merge with reports was no faster so (the bench set on 3
// cores 0.62 s either way; on 7, 0.44 s against 0.60 s), and it does more
// work in all, checking every row dropped on its own.
constexpr std::size_t kTellingCores = 5;
// Open files left free for everything else in the process.
constexpr std::size_t kSpareFiles = 32;

auto file_size(const std::string& path) -> std::uint64_t {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

auto open_file_count() -> std::size_t {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 64;
  std::size_t count = 0;
  while (::readdir(folder) != nullptr) ++count;
  ::closedir(folder);
  return count;
}

// How many inputs may be open at once: the soft limit on open files is raised
// up to the hard one where the inputs need it.
auto input_file_room(std::size_t inputs) -> std::size_t {
  const std::size_t open = open_file_count();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 16;
  const auto wanted = static_cast<rlim_t>(inputs + open + kSpareFiles);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted &&
      limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return inputs;
  const auto room = static_cast<std::size_t>(limit.rlim_cur);
  return room > open + kSpareFiles + 2 ? room - open - kSpareFiles : 2;
}

auto block_size_for(std::size_t read_memory, std::size_t inputs, bool read_ahead) -> std::size_t {
  const std::size_t blocks = kBlocksPerInput + (read_ahead ? kBlocksReadAhead : 0);
  const std::size_t share = read_memory / (blocks * std::max<std::size_t>(inputs, 1));
  return std::clamp(share / 4096 * 4096, kMinBlock, kMaxBlock);
}

// The read buffer of each of `runs` stored runs merged at once.
auto run_buffer_for(const MergeOptions& options, std::size_t runs) -> std::size_t {
  if (options.read_block != 0) return options.read_block;
  return std::clamp(options.read_memory / kRunShare / std::max<std::size_t>(runs, 1), kMinRunBuffer,
                    kMaxBlock);
}

// Stored runs merged at once: as many as the read memory holds with the
// smallest buffers.
auto runs_at_once_for(const MergeOptions& options) -> std::size_t {
  return std::max<std::size_t>(2,
                               options.read_memory / kRunShare / run_buffer_for(options, SIZE_MAX));
}

// How many inputs read as they are merged, and how many runs read from the
// spill file, a list of cursors holds.
struct Width {
  std::size_t inputs = 0;
  std::size_t stored = 0;
};

auto width_of(const std::vector<std::unique_ptr<RowCursor>>& cursors) -> Width {
  Width width;
  for (const auto& cursor : cursors) {
    width.inputs += dynamic_cast<InputRows*>(cursor.get()) != nullptr ? 1 : 0;
    width.stored += dynamic_cast<StoredRunCursor*>(cursor.get()) != nullptr ? 1 : 0;
  }
  return width;
}

// Moves the cursors from `at` on into `group`, up to `inputs_at_once` inputs
// (also listed in `readers`) and `runs_at_once` stored runs; returns where it stopped.
auto take_group(std::vector<std::unique_ptr<RowCursor>>& cursors, std::size_t at,
                std::size_t inputs_at_once, std::size_t runs_at_once,
                std::vector<std::unique_ptr<RowCursor>>& group, std::vector<InputRows*>& readers)
    -> std::size_t {
  std::size_t stored = 0;
  for (; at < cursors.size(); ++at) {
    auto* reader = dynamic_cast<InputRows*>(cursors[at].get());
    const bool is_stored = dynamic_cast<StoredRunCursor*>(cursors[at].get()) != nullptr;
    if (reader != nullptr && readers.size() == inputs_at_once) break;
    if (is_stored && stored == runs_at_once) break;
    if (reader != nullptr) readers.push_back(reader);
    stored += is_stored ? 1 : 0;
    group.push_back(std::move(cursors[at]));
  }
  return at;
}

// Tells the observer that file i is being read once i/n of the input bytes
// have been consumed, so the bar moves with the bytes while the steps stay
// those of reading the files one by one.
class ReadProgress final : public ReadMeter {
 public:
  ReadProgress(MergeObserver& observer, std::span<const std::string> inputs)
      : observer_(observer), inputs_(inputs) {}

  // The bytes of all the inputs, as far as known.
  void set_total(std::uint64_t total) { total_ = total; }

  void on_bytes(std::uint64_t bytes) override {
    consumed_ += bytes;
    observer_.on_read(consumed_, total_);
    while (next_ < inputs_.size() && consumed_ * inputs_.size() >= next_ * total_) announce();
  }
  // Every file up to `index` has been announced.
  void reach(std::size_t index) {
    while (next_ <= index && next_ < inputs_.size()) announce();
  }
  void start_again() {
    consumed_ = 0;
    observer_.on_read(consumed_, total_);
  }

 private:
  void announce() {
    observer_.on_file(next_, inputs_.size(), inputs_[next_]);
    ++next_;
  }

  MergeObserver& observer_;
  std::span<const std::string> inputs_;
  std::uint64_t total_ = 0;
  std::uint64_t consumed_ = 0;
  std::size_t next_ = 0;
};

// One merge: its inputs, what is known of each, and the runs.
class StreamMerge {
 public:
  StreamMerge(std::span<const std::string> inputs, const std::string& output,
              MergeObserver& observer, const MergeOptions& options)
      : inputs_(inputs),
        output_(output),
        observer_(observer),
        options_(options),
        progress_(observer, inputs),
        spill_(output),
        runs_(options.memory_budget, spill_, runs_at_once_for(options),
              run_buffer_for(options, runs_at_once_for(options)),
              SortedRuns::helpers_for(options.sort_threads, options.memory_budget)),
        in_runs_(inputs.size(), false),
        sorted_(inputs.size(), false),
        checked_(inputs.size(), false),
        noted_(inputs.size(), false),
        from_end_(inputs.size(), false),
        newest_first_(inputs.size(), false) {}

  auto run(MergeSummary& summary) -> std::optional<MergeError>;

 private:
  enum class Outcome { done, failed, out_of_order };

  auto settings(bool keep_rows, bool stop_out_of_order) -> InputRowsSettings;
  auto collect(std::size_t input) -> std::optional<MergeError>;
  auto check_order(std::size_t input) -> std::optional<MergeError>;
  auto first_failure(std::size_t input, MergeError error) -> MergeError;
  auto spill_failure(InputRows* reading) -> MergeError;
  void tell_notes(const InputRows& rows);
  auto attempt(MergeSummary& summary, std::optional<MergeError>& error) -> Outcome;
  auto merge_stage(std::vector<std::unique_ptr<RowCursor>>& cursors,
                   const std::vector<InputRows*>& readers, MergeSummary* summary,
                   std::optional<MergeError>& error) -> Outcome;
  auto narrow(std::vector<std::unique_ptr<RowCursor>>& cursors, std::size_t inputs_at_once,
              std::size_t runs_at_once, std::optional<MergeError>& error) -> Outcome;
  auto merge_pass(std::vector<std::unique_ptr<RowCursor>>& cursors, std::size_t inputs_at_once,
                  std::size_t runs_at_once, std::optional<MergeError>& error) -> Outcome;
  [[nodiscard]] auto block_size(std::size_t inputs, bool read_ahead) const -> std::size_t;
  auto write_rows(RunMerger& merger, MergeSummary& summary, ParseAhead* parser) -> void;

  std::span<const std::string> inputs_;
  const std::string& output_;
  MergeObserver& observer_;
  const MergeOptions& options_;
  ReadProgress progress_;
  SpillFile spill_;
  SortedRuns runs_;
  std::vector<bool> in_runs_;  // read into runs, not streamed
  std::vector<bool> sorted_;  // known to be in order
  std::vector<bool> checked_;  // read to its end without a fault
  std::vector<bool> noted_;  // its notes told (once, however often it is read)
  std::vector<bool> from_end_;  // streamed read from its end
  std::vector<bool> newest_first_;  // found out of order as a newest-first input may be
  std::vector<std::size_t> found_out_of_order_;  // by the merge that just stopped
  bool stop_ = false;  // an input failed or turned out of order, or the spill file failed
  // The output while it is written, and its first failure.
  std::unique_ptr<OutputFile> out_;
  std::optional<MergeError> out_error_;
};

auto StreamMerge::settings(bool keep_rows, bool stop_out_of_order) -> InputRowsSettings {
  InputRowsSettings s;
  s.keep_rows = keep_rows;
  s.stop_out_of_order = stop_out_of_order;
  s.stop = &stop_;
  s.layouts = options_.layouts;
  if (options_.read_block != 0) s.block_size = options_.read_block;
  s.clocks = options_.clocks;
  s.encodings = options_.encodings;
  s.shifts = options_.shifts;
  s.first_keys = options_.first_keys;
  return s;
}

auto StreamMerge::block_size(std::size_t inputs, bool read_ahead) const -> std::size_t {
  if (options_.read_block != 0) return options_.read_block;
  return block_size_for(options_.read_memory, inputs, read_ahead);
}

// Reads the input to its end into sorted runs.
auto StreamMerge::collect(std::size_t input) -> std::optional<MergeError> {
  observer_.on_stage(MergeStage::sorting_runs);
  InputRowsSettings s = settings(true, false);
  s.audit = options_.audit;
  s.meter = &progress_;
  in_runs_[input] = true;
  InputRows rows(inputs_[input], input, s);
  rows.open(options_.dash_is_stdin);
  // Parsed on a helper thread, while this one adds the rows to the runs.
  std::optional<ParseAhead> parser;
  if (runs_.has_helpers()) rows.parse_ahead(parser.emplace());
  bool added = true;
  try {
    while (added && rows.advance()) added = runs_.add(rows.row());
  } catch (const std::bad_alloc&) {
    parser.reset();
    runs_.drop(input);
    return MergeError::out_of_memory(inputs_[input], "reading");
  }
  parser.reset();  // the input's state is final once it has stopped
  if (!added) return spill_failure(&rows);
  if (rows.state() == InputRows::State::failed) return first_failure(input, *rows.error());
  if (!runs_.end_input()) return spill_failure(&rows);
  checked_[input] = true;
  tell_notes(rows);
  return std::nullopt;
}

// Reads a streamed input until it proves out of order (it then goes to runs)
// or ends in order.
auto StreamMerge::check_order(std::size_t input) -> std::optional<MergeError> {
  InputRows rows(inputs_[input], input, settings(false, true));
  rows.open(options_.dash_is_stdin);
  rows.run_to_end();
  switch (rows.state()) {
    case InputRows::State::failed: return first_failure(input, *rows.error());
    case InputRows::State::out_of_order:
      if (rows.may_run_newest_first()) {
        from_end_[input] = true;
        return std::nullopt;
      }
      return collect(input);
    default:
      sorted_[input] = checked_[input] = true;
      tell_notes(rows);
      return std::nullopt;
  }
}

// `error` belongs to `input`; the failure reported is that of the first input
// in queue order that fails, so the inputs before it are read to their ends.
// Memory running out is no fault of an input's: it names the input being
// read then, and reading more would only need more memory.
auto StreamMerge::first_failure(std::size_t input, MergeError error) -> MergeError {
  if (error.kind == MergeError::Kind::out_of_memory) return error;
  for (std::size_t i = 0; i < input; ++i) {
    if (checked_[i]) continue;
    InputRows rows(inputs_[i], i, settings(false, false));
    rows.open(options_.dash_is_stdin);
    rows.run_to_end();
    if (rows.state() == InputRows::State::failed) {
      progress_.reach(i);
      return *rows.error();
    }
    checked_[i] = true;
  }
  progress_.reach(input);
  return error;
}

// The spill file failed, while `reading` (if any) was being read: as for the
// output, that is reported only when no input has a fault of its own, so
// every input not yet read to its end is read first, that one on from where
// it stands.
auto StreamMerge::spill_failure(InputRows* reading) -> MergeError {
  const MergeError error = *spill_.error();
  if (reading != nullptr) {
    reading->run_to_end();
    if (reading->state() == InputRows::State::failed)
      return first_failure(reading->input(), *reading->error());
    checked_[reading->input()] = true;
  }
  return first_failure(inputs_.size(), error);
}

void StreamMerge::tell_notes(const InputRows& rows) {
  if (noted_[rows.input()]) return;
  noted_[rows.input()] = true;
  for (const std::string& note : rows.notes()) observer_.on_input_note(rows.input(), note);
}

auto StreamMerge::run(MergeSummary& summary) -> std::optional<MergeError> {
  observer_.on_start();
  if (options_.first_keys != nullptr) options_.first_keys->inputs.assign(inputs_.size(), {});
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (is_rereadable(inputs_[i], options_.dash_is_stdin)) {
      total += file_size(inputs_[i]);
    } else {
      in_runs_[i] = true;
    }
  }
  progress_.set_total(total);
  progress_.on_bytes(0);
  // What can be read only once is read first, whole.
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (!in_runs_[i]) continue;
    if (auto error = collect(i)) return error;
  }
  while (true) {
    std::optional<MergeError> error;
    const std::uint64_t spill_end = spill_.end();
    switch (attempt(summary, error)) {
      case Outcome::done: return std::nullopt;
      case Outcome::failed: return error;
      case Outcome::out_of_order: break;
    }
    // Start again, with every input found out of order in runs. The output
    // stays open (a FIFO closed now would tell its reader the end) and
    // forgets what it was given.
    if (options_.audit != nullptr) options_.audit->on_restart();
    if (!out_error_) out_error_ = out_->start_over();
    spill_.cut(spill_end);
    progress_.start_again();
    // Each start moves at least one input on, to a read from its end (tried
    // once, for an input that may run newest first) or to runs, so the merge
    // starts at most twice per input, even if a file changes between the passes.
    for (const std::size_t i : found_out_of_order_) {
      if (in_runs_[i]) continue;
      if (!from_end_[i] && newest_first_[i]) {
        from_end_[i] = true;
        continue;
      }
      if (auto failure = collect(i)) return failure;
    }
    found_out_of_order_.clear();
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (in_runs_[i] || sorted_[i] || from_end_[i]) continue;
      if (auto failure = check_order(i)) return failure;
    }
  }
}

// The rows written go to the output, if it opened (and no stage takes them).
class OutputPieces final : public PieceSink {
 public:
  explicit OutputPieces(std::optional<WriteBehind>& writer) : writer_(writer) {}

 private:
  void emit(std::string_view piece) override {
    if (writer_) writer_->write(piece);
  }

  std::optional<WriteBehind>& writer_;
};

// With a stage, the rows of a span go to it and to the audit, as each hears
// them.
class StageAndAudit final : public RowListener {
 public:
  StageAndAudit(RowStage& stage, MergeAudit* audit)
      : stage_(stage), audit_(audit), audit_takes_(audit != nullptr && audit->hears_taken()) {}

  void on_take(const MergeRow& row) override {
    if (audit_takes_) audit_->on_take(row);
    stage_.on_take(row);
  }
  void on_drop(const MergeRow& dropped, const MergeRow& kept) override {
    if (audit_ != nullptr) audit_->on_drop(dropped, kept);
  }

 private:
  RowStage& stage_;
  MergeAudit* audit_;
  bool audit_takes_;
};

// Where the kept rows go: to the output as they stand, to the output
// written anew in another form, or to a stage that writes it in the writer's
// place. An output that failed to open (null) is not written; the rows are
// still counted.
class KeptRowsOut {
 public:
  KeptRowsOut(const MergeOptions& options, OutputFile* out, MergeAudit* audit, bool hear_kept)
      : stage_(options.stage), pieces_(writer_), span_rows_(audit) {
    if (stage_ != nullptr) {
      stage_->start(out);
      span_rows_ = &stage_and_audit_.emplace(*stage_, audit);
      return;
    }
    if (out != nullptr) writer_.emplace(*out);
    // Another output form hears each row with its key and writes it anew; a
    // stage writes in its own form (--timeframe takes no other output form).
    if (!options.output_form.is_plain()) {
      layout_.emplace(options.output_form, pieces_, audit, hear_kept);
      layout_->start();
      span_rows_ = &*layout_;
    }
  }

  // A row taken one at a time.
  void write(const MergeRow& row) {
    if (layout_) {
      layout_->write(row);
    } else {
      pieces_.write(row.bytes);
    }
    if (stage_ != nullptr) stage_->on_take(row);
  }
  // Where a span's rows go, and who hears them (the audit, the stage).
  auto span_pieces() -> PieceSink& { return layout_ ? layout_->unused_pieces() : pieces_; }
  [[nodiscard]] auto span_rows() const -> RowListener* { return span_rows_; }
  // The rows' bytes are valid until their cursors move on.
  void flush() {
    if (layout_) layout_->flush();
    pieces_.flush();
    if (stage_ != nullptr) stage_->flush();
  }
  // The first failure of the output, if there was none before.
  void finish(std::optional<MergeError>& error) {
    if (writer_) error = writer_->finish();
    if (stage_ != nullptr) {
      std::optional<MergeError> stage_error = stage_->finish();
      if (!error) error = std::move(stage_error);
    }
  }

 private:
  RowStage* stage_;
  std::optional<WriteBehind> writer_;
  OutputPieces pieces_;
  std::optional<LayoutOutput> layout_;
  std::optional<StageAndAudit> stage_and_audit_;
  RowListener* span_rows_;
};

// Hands every row to the output in order: the first of each timestamp is
// written, the later ones are dropped. A failing output is written no more,
// but the rows are still counted.
void StreamMerge::write_rows(RunMerger& merger, MergeSummary& summary, ParseAhead* parser) {
  MergeAudit* audit =
      options_.audit != nullptr && options_.audit->wants_rows() ? options_.audit : nullptr;
  std::uint64_t loaded = 0;
  std::uint64_t merged = 0;
  std::uint64_t last_key = 0;
  const bool hear_kept = audit != nullptr && audit->hears_taken();
  // The audit's copy of the kept row: its cursor moves on before the rows
  // that repeat it come out of the heap.
  std::string kept_bytes;
  MergeRow kept;
  const auto keep = [&](const MergeRow& row) {
    kept_bytes.assign(row.bytes);
    kept = MergeRow{row.key, row.input, row.line, kept_bytes};
  };
  KeptRowsOut out(options_, out_error_ ? nullptr : out_.get(), audit, hear_kept);
  while (const MergeRow* row = merger.next()) {
    if (stop_) break;
    ++loaded;
    if (merged != 0 && row->key == last_key) {
      if (audit != nullptr) audit->on_drop(*row, kept);
      continue;
    }
    ++merged;
    last_key = row->key;
    out.write(*row);
    if (hear_kept) audit->on_take(*row);
    if (audit != nullptr) keep(*row);
    // With this row, the rows of the same input that come before any other
    // input's. The audit (and the stage) hear the rows taken and dropped
    // meanwhile.
    const RowSpan span = merger.next_span(out.span_pieces(), out.span_rows());
    loaded += span.rows + span.dropped;
    if (span.rows != 0) {
      merged += span.rows;
      last_key = span.last.key;
      if (audit != nullptr) keep(span.last);
    }
    out.flush();
  }
  // Every row told as read is told before a stage finishes: it may read
  // what the audit heard (--timeframe's bar builder reads each input's
  // steps).
  if (parser != nullptr) parser->stop();
  out.finish(out_error_);
  summary.loaded = loaded;
  summary.merged = merged;
  summary.dupes = loaded - merged;
}

// Merges `cursors` (in rank order) to the output when `summary` is given, else
// to one more run in the spill file. `readers` are the inputs among them,
// opened here.
auto StreamMerge::merge_stage(std::vector<std::unique_ptr<RowCursor>>& cursors,
                              const std::vector<InputRows*>& readers, MergeSummary* summary,
                              std::optional<MergeError>& error) -> Outcome {
  observer_.on_stage(readers.empty() ? MergeStage::merging : MergeStage::reading);
  // Into the output, the inputs read stream as they are read: an audit that
  // hears rows as read is told them so, by helpers of their own, where there
  // are cores for them (besides this thread and the writer's). Fewer, the
  // audit hears every row as the merge takes it, which costs less in all: a
  // row dropped as the same as the row kept is checked with it.
  MergeAudit* audit = options_.audit;
  const bool tells = summary != nullptr && audit != nullptr && audit->wants_rows() &&
                     audit->hears_rows_read() && !readers.empty() &&
                     options_.rows_told_as_read.value_or(usable_cores() >= kTellingCores);
  if (tells) {
    for (InputRows* reader : readers) {
      audit->on_streams(reader->input());
      reader->tell_rows_read();
    }
  }
  for (InputRows* reader : readers) reader->open(options_.dash_is_stdin);
  // The inputs are parsed on the second core (and their rows told as read on
  // the helpers' cores). Into a run, their rows are told as the run's later.
  std::optional<ParseAhead> parser;
  if (!readers.empty()) {
    parser.emplace(tells ? ParseAhead::kMostHelpers : 1);
    for (InputRows* reader : readers) reader->parse_ahead(*parser);
  }
  std::vector<RowCursor*> ranked;
  ranked.reserve(cursors.size());
  for (auto& cursor : cursors) ranked.push_back(cursor.get());
  RunMerger merger(std::move(ranked));
  if (summary != nullptr) {
    write_rows(merger, *summary, parser ? &*parser : nullptr);
  } else {
    while (const MergeRow* row = merger.next()) {
      if (stop_ || !spill_.append_row(*row)) break;
    }
  }
  // The inputs' states are final once it has stopped, and the rows told
  // as read all told: where memory ran out telling them, as where it runs
  // out hearing rows taken, the merge fails.
  const bool told_out_of_memory = parser && parser->stop();
  parser.reset();
  if (told_out_of_memory) throw std::bad_alloc();
  // What stopped the merge, if anything: the first failing input, else an
  // input out of order, else the spill file.
  for (InputRows* reader : readers) {
    if (reader->state() == InputRows::State::failed) {
      error = first_failure(reader->input(), *reader->error());
      return Outcome::failed;
    }
  }
  bool out_of_order = false;
  for (InputRows* reader : readers) {
    if (reader->state() == InputRows::State::ended) {
      sorted_[reader->input()] = checked_[reader->input()] = true;
      tell_notes(*reader);
    }
    if (reader->state() == InputRows::State::out_of_order) {
      out_of_order = true;
      found_out_of_order_.push_back(reader->input());
      newest_first_[reader->input()] = reader->may_run_newest_first();
    }
  }
  if (out_of_order) return Outcome::out_of_order;
  if (spill_.error()) {
    error = spill_failure(nullptr);
    return Outcome::failed;
  }
  return Outcome::done;
}

// Merges `cursors` in passes until at most `inputs_at_once` inputs and
// `runs_at_once` stored runs are left.
auto StreamMerge::narrow(std::vector<std::unique_ptr<RowCursor>>& cursors,
                         std::size_t inputs_at_once, std::size_t runs_at_once,
                         std::optional<MergeError>& error) -> Outcome {
  while (true) {
    const Width width = width_of(cursors);
    if (width.inputs <= inputs_at_once && width.stored <= runs_at_once) return Outcome::done;
    const Outcome outcome = merge_pass(cursors, inputs_at_once, runs_at_once, error);
    if (outcome != Outcome::done) return outcome;
  }
}

// One pass: groups of consecutive cursors (so that ties still go by rank),
// each merged to one run in the spill file; a cursor alone in its group is
// left as it is.
auto StreamMerge::merge_pass(std::vector<std::unique_ptr<RowCursor>>& cursors,
                             std::size_t inputs_at_once, std::size_t runs_at_once,
                             std::optional<MergeError>& error) -> Outcome {
  // The cursors after the pass: those left alone, and the runs made (null
  // here, their extents in `made`).
  std::vector<std::unique_ptr<RowCursor>> next;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> made;
  for (std::size_t at = 0; at < cursors.size();) {
    std::vector<std::unique_ptr<RowCursor>> group;
    std::vector<InputRows*> group_readers;
    at = take_group(cursors, at, inputs_at_once, runs_at_once, group, group_readers);
    if (group.size() == 1 && group_readers.empty()) {
      next.push_back(std::move(group.front()));
      continue;
    }
    const std::uint64_t begin = spill_.end();
    const Outcome outcome = merge_stage(group, group_readers, nullptr, error);
    if (outcome != Outcome::done) return outcome;
    made.emplace_back(begin, spill_.end());
    next.emplace_back();
  }
  const std::size_t buffer = run_buffer_for(options_, made.size() + width_of(next).stored);
  auto extent = made.begin();
  for (auto& cursor : next) {
    if (cursor) continue;
    cursor =
        std::make_unique<StoredRunCursor>(spill_, extent->first, extent->second, buffer, &stop_);
    ++extent;
  }
  cursors = std::move(next);
  return Outcome::done;
}

auto StreamMerge::attempt(MergeSummary& summary, std::optional<MergeError>& error) -> Outcome {
  stop_ = false;  // the checks before may have stopped at disorder
  std::size_t streamed = 0;
  for (std::size_t i = 0; i < inputs_.size(); ++i) streamed += in_runs_[i] ? 0 : 1;
  // Inputs merged at once: as many as may be open, and as the read memory
  // holds with the smallest blocks; stored runs: as the read memory holds
  // with the smallest buffers. The memory taken is then the same whatever
  // the count of inputs and runs.
  const std::size_t smallest_block = options_.read_block != 0 ? options_.read_block : kMinBlock;
  const std::size_t inputs_at_once =
      std::max<std::size_t>(2, std::min(input_file_room(streamed),
                                        options_.read_memory / (kBlocksPerInput * smallest_block)));
  const std::size_t runs_at_once = runs_at_once_for(options_);
  const std::size_t at_once = std::min(streamed, inputs_at_once);
  InputRowsSettings s = settings(true, true);
  s.read_ahead = at_once <= kMaxReadAheadInputs;
  s.block_size = block_size(at_once, s.read_ahead);
  s.audit = options_.audit;
  s.meter = &progress_;

  // The runs still being sorted and stored on helper threads are done.
  if (!runs_.finish()) {
    error = spill_failure(nullptr);
    return Outcome::failed;
  }
  // The cursors in rank order: each input in queue order, or its runs.
  std::vector<std::unique_ptr<RowCursor>> cursors;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (in_runs_[i]) {
      runs_.cursors(i, cursors, run_buffer_for(options_, runs_.count()), &stop_);
    } else {
      auto rows = std::make_unique<InputRows>(inputs_[i], i, s);
      if (from_end_[i]) rows->read_from_end();
      cursors.push_back(std::move(rows));
    }
  }
  if (!out_) {
    out_ = std::make_unique<OutputFile>();
    out_error_ = out_->open(output_);
  }
  const Outcome narrowed = narrow(cursors, inputs_at_once, runs_at_once, error);
  if (narrowed != Outcome::done) return narrowed;
  std::vector<InputRows*> readers;
  for (auto& cursor : cursors) {
    if (auto* reader = dynamic_cast<InputRows*>(cursor.get())) readers.push_back(reader);
  }
  const Outcome outcome = merge_stage(cursors, readers, &summary, error);
  if (outcome != Outcome::done) return outcome;

  progress_.reach(inputs_.size());
  observer_.on_loaded(summary.loaded);
  observer_.on_phase(MergePhase::sorting);
  observer_.on_phase(MergePhase::deduplicating);
  observer_.on_counts(summary.dupes, summary.merged);
  observer_.on_phase(MergePhase::writing);
  observer_.on_stage(MergeStage::writing);
  if (!out_error_) out_error_ = out_->commit();
  if (out_error_) {
    error = out_error_;
    return Outcome::failed;
  }
  return Outcome::done;
}

}  // namespace

auto run_merge(std::span<const std::string> inputs, const std::string& output,
               MergeObserver& observer) -> std::optional<MergeError> {
  return run_merge(inputs, output, observer, MergeOptions{});
}

auto run_merge(std::span<const std::string> inputs, const std::string& output,
               MergeObserver& observer, const MergeOptions& options) -> std::optional<MergeError> {
  MergeSummary summary;
  std::optional<MergeError> error;
  try {
    StreamMerge merge(inputs, output, observer, options);
    error = merge.run(summary);
  } catch (const std::bad_alloc&) {
    error = MergeError::out_of_memory(output, "merging");
  }
  if (error) {
    observer.on_failed(*error);
  } else {
    observer.on_done(summary);
  }
  return error;
}

}  // namespace talvorin
