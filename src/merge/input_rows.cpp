// See input_rows.h.
#include "merge/input_rows.h"

#include <cerrno>
#include <new>

#include "merge/candle_writer.h"

namespace talvorin {

// Feeds a file block by block through a scanner and hands the accepted rows out one at a time.
// open must come first; advance then takes held rows and, when none are left, has fill read blocks
// until on_row has stored some. Reading stops for good once state_ leaves reading. The path is
// kept by reference, so the string must outlive this object.
InputRows::InputRows(const std::string& path, std::size_t input, const InputRowsSettings& settings)
    : path_(path), input_(input), settings_(settings) {}

InputRows::~InputRows() {
  blocks_.reset();  // joins the helper while the file is still open
}

void InputRows::open(bool dash_is_stdin) {
  if (auto error = file_.open(path_, dash_is_stdin)) return fail(std::move(*error));
  const std::size_t block_size = file_.block_size_for(settings_.block_size);
  blocks_ = std::make_unique<ReadAhead>(file_.fd(), block_size,
                                        settings_.read_ahead && file_.worth_reading_ahead(block_size));
  scanner_.emplace(path_, static_cast<CandleSink&>(*this));
}

void InputRows::on_row(const CandleRecordView& record) {
  // Records of the same block that the scanner still delivers after a halt are neither counted nor
  // kept.
  if (state_ != State::reading) return;
  ++records_;
  const std::uint64_t key = record.datetime.key();
  if (key < last_key_ && settings_.stop_out_of_order) return halt(State::out_of_order);
  last_key_ = key;
  if (!settings_.keep_rows) return;
  // An offset is kept, not a pointer, because appending can move the buffer of text_.
  const std::size_t offset = text_.size();
  if (record.normal_text.empty()) {
    append_candle_record(text_, record.fields);
  } else {
    text_.append(record.normal_text);
  }
  text_.append(kLineEnd);
  rows_.push_back(Entry{key, record.line, offset, text_.size() - offset});
}

void InputRows::on_skipped(const SkippedRecord& record) {
  if (state_ != State::reading) return;
  ++records_;
  if (settings_.audit != nullptr) settings_.audit->on_skipped(input_, record);
}

void InputRows::fail(MergeError error) {
  error_ = std::move(error);
  halt(State::failed);
}

void InputRows::halt(State state) {
  state_ = state;
  if (settings_.stop != nullptr) *settings_.stop = true;
}

// One block through the scanner; at the end of the input, the last record.
// Once the input has stopped, the file is not read further.
void InputRows::read_block() {
  read_one_block();
  // The reset waits until here because halt can run from on_row, while the scanner is still inside
  // a block from blocks_.
  if (state_ != State::reading) blocks_.reset();
}

void InputRows::read_one_block() {
  try {
    const ReadAhead::Block block = blocks_->next();
    if (block.error != 0) {
      // errno is per thread and the read may have run on the helper, so the code carried by the
      // block is put back here.
      errno = block.error;
      return fail(system_error(path_, "cannot read"));
    }
    if (block.bytes.empty()) {
      if (auto error = scanner_->finish()) return fail(std::move(*error));
      // finish can deliver the last record to on_row, which may halt; ended must not overwrite
      // that state.
      if (state_ != State::reading) return;
      state_ = State::ended;
      if (settings_.audit != nullptr) settings_.audit->on_input_read(input_, bytes_read_, records_);
      return;
    }
    bytes_read_ += block.bytes.size();
    if (settings_.meter != nullptr) settings_.meter->on_bytes(block.bytes.size());
    if (auto error = scanner_->feed(block.bytes)) fail(std::move(*error));
  } catch (const std::bad_alloc&) {
    fail(MergeError{path_ + ": out of memory while reading"});
  }
}

// Drops the rows handed out and reads until there are new ones, or nothing
// more comes.
void InputRows::fill() {
  text_.clear();
  rows_.clear();
  next_ = 0;
  while (rows_.empty() && state_ == State::reading) read_block();
}

auto InputRows::advance() -> bool {
  // Held rows go out before the state is looked at, so those accepted before a failure or a row
  // out of order are still handed out.
  if (next_ == rows_.size()) {
    if (state_ != State::reading) return false;
    fill();
    if (rows_.empty()) return false;
  }
  const Entry& entry = rows_[next_++];
  row_ = MergeRow{entry.key, input_, entry.line, {text_.data() + entry.offset, entry.size}};
  return true;
}

void InputRows::run_to_end() {
  // With keep_rows off, on_row returns after its order check, so records are still counted and
  // checked but no text is stored.
  settings_.keep_rows = false;
  text_.clear();
  rows_.clear();
  next_ = 0;
  while (state_ == State::reading) read_block();
}

}  // namespace talvorin
