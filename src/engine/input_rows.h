// One input of a merge read as the merge goes: a block at a time through the
// scanner, its accepted rows held only until the merge has taken them.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "clock/input_clock.h"
#include "engine/input_tail.h"
#include "engine/merge_audit.h"
#include "engine/merge_engine.h"
#include "engine/merge_row.h"
#include "io/helper_thread.h"
#include "io/input_file.h"
#include "io/merge_error.h"
#include "io/read_ahead.h"
#include "io/read_backwards.h"
#include "merge/candle_record.h"
#include "merge/candle_scanner.h"
#include "merge/text_decoder.h"

namespace talvorin {

// Told how many bytes of input have been consumed, for progress.
class ReadMeter {
 public:
  virtual ~ReadMeter() = default;
  virtual void on_bytes(std::uint64_t bytes) = 0;
};

struct InputRowsSettings {
  std::size_t block_size = ReadAhead::kBlockSize;
  bool read_ahead = true;  // on a helper thread, for a regular file
  bool keep_rows = true;  // false: only check the input
  bool stop_out_of_order = true;  // stop at the first row earlier than the one before
  MergeAudit* audit = nullptr;  // told of skipped records and the input's end
  ReadMeter* meter = nullptr;  // told as the rows of each block are taken
  bool* stop = nullptr;  // set when the rows taken end in a failure or disorder
  // Every input's layout, by queue position (MergeOptions::layouts).
  std::span<const InputLayout> layouts;
  const MergeClocks* clocks = nullptr;  // rows ordered by instant; null: by their text
  // Every input's encoding, by queue position (MergeOptions::encodings).
  std::span<const TextEncoding> encodings;
  std::span<const std::int64_t> shifts;  // by queue position (MergeOptions::shifts)
  // Each input's first keys (MergeOptions::first_keys), noted while the rows
  // are kept; null: none noted.
  FirstKeys* first_keys = nullptr;
};

class InputRows;

// Parses the next rows of any number of inputs on a helper thread while the
// merge takes the rows parsed before: each input has two batches of rows, one
// handed out, one being filled. Requests are served in order, so every input
// is one batch ahead; while the merge waits for a batch it fills queued ones
// itself, so both cores parse. Stopping it (the destructor) finishes the batch
// under way and leaves the rest. An audit attached to the inputs hears an
// input's records on whichever thread fills its batch: one input's calls
// never overlap, two inputs' calls may.
//
// A batch's rows told as read (InputRows::tell_rows_read) are told as a job
// of their own once the batch is filled, so that neither the merge nor the
// next fill waits for them: by whichever thread is free (a helper with no
// batch to fill, or the merge while it waits), one batch of an input at a
// time and in order, and at the latest by the thread about to fill that
// batch again. Filling comes first. Stopping it tells the batches left.
class ParseAhead {
 public:
  static constexpr std::size_t kMostHelpers = 3;
  // `helpers`: the helper threads, 1 to kMostHelpers; more than one for the
  // rows told.
  explicit ParseAhead(std::size_t helpers = 1);
  ~ParseAhead();
  ParseAhead(const ParseAhead&) = delete;
  auto operator=(const ParseAhead&) -> ParseAhead& = delete;

  [[nodiscard]] auto running() const -> bool { return helpers_.front().running(); }
  // Stops the helpers and tells the rows left, as the destructor does (once
  // is enough); true when memory ran out telling rows, which the audit then
  // missed.
  auto stop() -> bool;

 private:
  friend class InputRows;
  void request(InputRows& rows);
  void wait(InputRows& rows);
  void run();
  void fill_unlocked(std::unique_lock<std::mutex>& lock, InputRows& rows);
  // Tells the first batch queued whose input is not being told already;
  // false when there is none.
  auto tell_one(std::unique_lock<std::mutex>& lock) -> bool;
  [[nodiscard]] auto any_to_tell() const -> bool;
  void tell_unlocked(std::unique_lock<std::mutex>& lock, InputRows& rows, std::size_t batch);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<InputRows*> queue_;
  // Batches filled whose rows are still to be told: input and batch index.
  std::deque<std::pair<InputRows*, std::size_t>> to_tell_;
  bool out_of_memory_ = false;  // telling rows ran out of memory
  bool stop_ = false;
  std::array<HelperThread, kMostHelpers> helpers_;
};

class alignas(kCacheLine) InputRows final : public RowCursor, private CandleSink {
 public:
  enum class State { reading, ended, failed, out_of_order };

  InputRows(const std::string& path, std::size_t input, const InputRowsSettings& settings);
  ~InputRows() override;
  InputRows(const InputRows&) = delete;
  auto operator=(const InputRows&) -> InputRows& = delete;

  // The input, a regular file whose rows run from newest to oldest, is read
  // from its end (ReadBackwards) and handed out oldest first; called before
  // open. Its rows come as a stable sort would give them: of rows with one
  // timestamp, the one earliest in the file first. A row out of that order,
  // a double quote (a quoted field may hold a line end) or a line longer than
  // ReadBackwards::kMaxLine stops it as `out_of_order`, and so does a fault
  // of the format, which reading from the start reports with its place.
  void read_from_end() { backwards_ = true; }
  // Each batch's rows are told to the audit as they are read
  // (MergeAudit::on_rows_read): the input streams into the merge that hands
  // its rows to the audit. Called before open.
  void tell_rows_read() { tell_rows_read_ = keep_lines_ && settings_.keep_rows; }
  // Opens the input; on failure the state is `failed`.
  void open(bool dash_is_stdin);
  // From now on its rows are parsed ahead by `parser`, which must outlive
  // every use of this input and be stopped before it is destroyed.
  void parse_ahead(ParseAhead& parser);

  auto advance() -> bool override;
  // Rows of the batch at hand.
  auto take_span(std::uint64_t bound, PieceSink& pieces, RowListener* listener) -> RowSpan override;
  [[nodiscard]] auto next_at_hand_rises() const -> bool override {
    return next_ < shown_->rows.size() && shown_->rows[next_].key > row_.key;
  }
  // Two inputs that overlap row for row, in one loop over both batches.
  auto take_pairs(RowCursor& runner, std::uint64_t bound, PieceSink& pieces, RowListener* listener)
      -> RowSpan override;
  // Reads on to the end, the failure or (when asked to stop there) the first
  // row out of order, keeping nothing.
  void run_to_end();

  // How far reading has come, the rows parsed ahead included.
  [[nodiscard]] auto state() const -> State { return state_; }
  [[nodiscard]] auto error() const -> const std::optional<MergeError>& { return error_; }
  // What needs a look in an input read to its end without a fault: a size
  // that changed while it was read, a last line cut short. Read once the
  // state is final.
  [[nodiscard]] auto notes() const -> const std::vector<std::string>& { return notes_; }
  [[nodiscard]] auto input() const -> std::size_t { return input_; }
  // Stopped out of order, read from its start, where the rows before the one
  // out of order all had one timestamp: the input may run newest first, and
  // could be read from its end (read_from_end). Only for a regular file in
  // the default layout, on no clock.
  [[nodiscard]] auto may_run_newest_first() const -> bool;

 private:
  // A row of a batch, small so that the parser stores little per row.
  struct Entry {
    std::uint64_t key;
    // In its batch's block, or past the block's end in its copies: offset
    // text.size() + i is byte i of the copies. A row that ends past 4 GiB
    // there (kFar) has its offset and size in the batch's far rows, at `size`.
    std::uint32_t offset;
    std::uint32_t size;  // line end included
  };
  static constexpr std::uint32_t kFar = ~std::uint32_t{0};

  // Rows parsed from one or more blocks, with what reading came to after them.
  // Each on cache lines of its own: one is filled on one core while the other
  // is handed out on another.
  struct alignas(kCacheLine) Batch {
    // The block read for the rows, which most rows are handed out from as
    // they stand: a row in output form (no double quote, whole in the block)
    // followed by CR LF is not copied, nor one whose new date and time are
    // written over its old ones there (add_rewritten).
    std::unique_ptr<char[]> block;
    std::size_t capacity = 0;  // of the block, when read from the end
    std::string_view text;  // the bytes read into it, or their conversion
    std::string decoded;  // an input in another encoding: its block as UTF-8
    std::string copies;  // the other rows' output form, each followed by CR LF
    std::vector<Entry> rows;
    std::vector<std::pair<std::size_t, std::size_t>> far_rows;  // offset and size
    std::vector<std::uint64_t> lines;  // each row's line, when an audit hears the rows
    std::uint64_t bytes = 0;  // input bytes consumed for them
    State state = State::reading;
    // Its rows, to be told as read (tell_rows_read): a job queued with the
    // parser, under way, or done (the parser's mutex).
    enum class Told : unsigned char { done, queued, under_way };
    Told told = Told::done;
  };

  friend class ParseAhead;
  void on_row(const CandleRecordView& record) override;
  // Fixed-form rows come many at once, on a clock too unless their columns
  // are mapped (a skipped row is then told with its fields as read).
  [[nodiscard]] auto takes_fixed_form_rows() const -> bool override {
    return !clock_ || !layout_ || !layout_->columns.mapped;
  }
  void on_fixed_form_rows(std::span<const FixedFormRow> rows, std::uint64_t first_line) override;
  void on_skipped(const SkippedRecord& record) override;
  void on_layout(const CandleLayout& layout) override;
  // Where `bytes` stand in the block being filled with CR LF after them:
  // their offset in it.
  [[nodiscard]] auto offset_in_block(std::string_view bytes) const -> std::optional<std::size_t>;
  [[nodiscard]] auto stands_in_block(std::string_view bytes) const -> bool;
  // Adds a row to the batch being filled; `offset` as in Entry. Kept in the
  // fixed-form row's path, like place and add_rewritten below; called apart from
  // add_rewritten, which would grow on_row too much.
  [[gnu::always_inline]] void add_row(std::uint64_t key, std::uint64_t line, std::size_t offset,
                                      std::size_t size);
  [[gnu::noinline]] void add_row_apart(std::uint64_t key, std::uint64_t line, std::size_t offset,
                                       std::size_t size);
  void add_copied(std::uint64_t key, std::uint64_t line, std::string_view text);
  [[gnu::always_inline]] void add_fixed_form_row(const FixedFormRow& row, std::uint64_t line,
                                                 bool in_block);
  // The bytes of row `at` of the batch shown.
  [[nodiscard]] auto bytes_of(std::size_t at) const -> std::string_view;
  [[nodiscard]] auto line_of(std::size_t at) const -> std::uint64_t {
    return shown_->lines.empty() ? 0 : shown_->lines[at];
  }
  void set_clock();
  // Rows on a clock: the key of the row's instant, or false when its time
  // does not exist on that clock or its instant or shown time leaves years
  // 1 to 9999 (then it is skipped). This and
  // add_rewritten are parts of on_row, kept in it: called, each cost a row
  // on another clock more than its work.
  [[gnu::always_inline]] auto place(const CandleRecordView& record, std::uint64_t& key) -> bool;
  [[gnu::always_inline]] void add_rewritten(const CandleRecordView& record, std::uint64_t key);
  auto take() -> bool;
  void fill(Batch& batch);
  void note_first_keys(const Batch& batch) const;
  void tell_rows(const Batch& batch);
  auto spare() -> Batch& { return shown_ == &batches_[0] ? batches_[1] : batches_[0]; }
  void read_block();
  void read_one_block();
  void take_notes();
  auto feed_decoded(Batch& batch, std::optional<std::string_view> text) -> bool;
  // Reading from the end: one block, the check of a row's order, and the
  // block's rows put in the order handed out.
  void read_block_from_end();
  [[nodiscard]] auto count_line_ends() -> bool;
  [[nodiscard]] auto resolve_skipped_lines() -> bool;
  [[gnu::always_inline]] auto take_key_from_end(std::uint64_t key) -> bool;
  // The next row's key in file order, read from the start: false when it is
  // out of order and the input halts there.
  [[gnu::always_inline]] auto take_key(std::uint64_t key) -> bool;
  void on_fixed_form_rows_from_end(std::span<const FixedFormRow> rows, std::uint64_t first_line);
  // On a clock: each row placed, and shown on the output's clock written over
  // its own date and time where it stands in the block; the rest as on_row.
  void on_fixed_form_rows_on_clock(std::span<const FixedFormRow> rows, std::uint64_t first_line);
  void hold_skipped(const SkippedRecord& record);
  void tell_held_skipped();
  void arrange_from_end(Batch& batch, bool file_start);
  void fail(MergeError error);
  void halt(State state);

  // Set once, then only read.
  const std::string& path_;
  std::size_t input_;
  InputRowsSettings settings_;
  bool keep_lines_;  // the rows' lines are kept: an audit hears the rows
  bool tell_rows_read_ = false;  // tell_rows_read
  // Handing out rows, on the merging thread.
  alignas(kCacheLine) Batch* shown_ = &batches_[0];  // the rows being handed out
  std::size_t next_ = 0;  // the next row of shown_ to hand out
  ParseAhead* parser_ = nullptr;
  bool pending_ = false;  // a fill is queued with the parser or under way (its mutex)
  bool telling_ = false;  // a batch's rows are being told (the parser's mutex)
  // Parsing, on whichever thread fills the next batch: apart from the fields
  // above, which change with every row handed out, so that the two cores do
  // not take the same cache lines from each other at every row.
  alignas(kCacheLine) InputFile file_;
  std::unique_ptr<ReadAhead> blocks_;  // stopped before the file closes
  std::optional<CandleScanner> scanner_;
  std::optional<TextDecoder> decoder_;  // an input in another encoding than UTF-8
  std::optional<InputClock> clock_;
  bool epoch_times_ = false;  // the layout writes instants (writes_instants): the clock is UTC
  State state_ = State::reading;
  std::optional<MergeError> error_;
  std::uint64_t last_key_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t bytes_read_ = 0;
  InputTail tail_;
  std::vector<std::string> notes_;
  // Read from its start: the first row's key, and the layout told.
  bool any_row_ = false;
  std::uint64_t first_key_ = 0;
  std::optional<CandleLayout> layout_;
  // Read from its end. Each block goes through a scanner of its own, which
  // counts lines from the block's start. Where an audit hears the rows, their
  // lines are the file's: the line ends before the block, counted back from
  // the file's count, made first. Skipped records keep their block's offset
  // and their line in it, made the file's at the input's end.
  bool backwards_ = false;
  std::unique_ptr<ReadBackwards> back_blocks_;
  bool count_lines_ = false;  // the file's line ends are still to be counted
  std::uint64_t lines_before_ = 0;  // line ends before the block parsed (keep_lines_)
  std::uint64_t block_offset_ = 0;  // the file offset of the block parsed
  bool layout_told_ = false;
  std::uint64_t floor_key_ = 0;  // the first row's key of the block read before
  std::uint64_t block_last_key_ = 0;  // the block's last row so far (file order)
  std::uint64_t block_first_key_ = 0;
  bool block_rows_ = false;  // the block has given a row
  // Skipped records, told in file order at the input's end: each block's
  // start among them, and those whose row before lies in a block not read yet.
  struct HeldSkip {
    std::uint64_t block_offset;  // of its block; line counts from there (unless keep_lines_)
    std::uint64_t line;
    SkipReason reason;
    std::vector<std::string> fields;
    std::uint64_t after_key;
  };
  std::vector<HeldSkip> skips_;
  std::size_t skip_bytes_ = 0;
  std::vector<std::size_t> skip_blocks_;
  std::vector<std::size_t> unplaced_;
  std::vector<std::size_t> block_unplaced_;
  // The rows of the last timestamp of the block handed out last, held for
  // the next block, which may hold rows of that timestamp earlier in the file.
  struct HeldRow {
    std::uint64_t key;
    std::uint64_t line;
    std::size_t offset;  // in held_text_
    std::size_t size;
  };
  std::vector<HeldRow> held_;
  std::string held_text_;
  Batch* filling_ = &batches_[1];  // the rows being parsed
  Batch batches_[2];
};

// Read from the end, a block's rows run down in file order, and its first row
// is no later than the last row of the block read before it, which comes after
// it in the file.
inline auto InputRows::take_key_from_end(std::uint64_t key) -> bool {
  if ((block_rows_ && key > block_last_key_) || key < floor_key_) {
    halt(State::out_of_order);
    return false;
  }
  if (!block_rows_) {
    block_rows_ = true;
    block_first_key_ = key;
  }
  block_last_key_ = key;
  return true;
}

}  // namespace talvorin
