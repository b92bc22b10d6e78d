// See input_rows.h.
#include "engine/input_rows.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <tuple>
#include <typeinfo>

#include "merge/candle_writer.h"

namespace talvorin {

namespace {

// Whether each row ends in CR LF and the next one starts right after it.
auto written_in_a_run(std::span<const FixedFormRow> rows) -> bool {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FixedFormRow& row = rows[i];
    if (row.text[row.size] != kLineEnd[0]) return false;  // CR, so LF follows
    if (i + 1 < rows.size() && rows[i + 1].text != row.text + row.size + kLineEnd.size())
      return false;
  }
  return true;
}

// A date and time written anew, "YYYY.MM.DD,HH:MM".
constexpr std::size_t kTimeBytes = InputClock::kShownSize;

}  // namespace

InputRows::InputRows(const std::string& path, std::size_t input, const InputRowsSettings& settings)
    : path_(path),
      input_(input),
      settings_(settings),
      keep_lines_(settings.audit != nullptr && settings.audit->wants_rows()) {}

InputRows::~InputRows() {
  blocks_.reset();  // joins the helper while the file is still open
}

void InputRows::open(bool dash_is_stdin) {
  if (auto error = file_.open(path_, dash_is_stdin)) return fail(std::move(*error));
  const std::size_t block_size = file_.block_size_for(settings_.block_size);
  // An input in another encoding is read from its start.
  const bool decodes =
      input_ < settings_.encodings.size() && settings_.encodings[input_] != TextEncoding::utf8;
  const bool shifted = input_ < settings_.shifts.size() && settings_.shifts[input_] != 0;
  backwards_ = backwards_ && file_.regular() && settings_.clocks == nullptr && !shifted && !decodes;
  if (backwards_) {
    // Each block gets a scanner of its own, in the default layout.
    back_blocks_ = std::make_unique<ReadBackwards>(file_.fd(), file_.size(), block_size);
    count_lines_ = keep_lines_;
    // A layout found from the first records is told after on_input_start, a
    // given one before it, by the scanner made here: the same from the end.
    layout_told_ = input_ >= settings_.layouts.size() || !settings_.layouts[input_].automatic;
  } else {
    blocks_ = std::make_unique<ReadAhead>(
        file_.fd(), block_size, settings_.read_ahead && file_.worth_reading_ahead(block_size));
    const InputLayout layout =
        input_ < settings_.layouts.size() ? settings_.layouts[input_] : InputLayout{};
    scanner_.emplace(path_, static_cast<CandleSink&>(*this), layout);
    if (decodes) decoder_.emplace(settings_.encodings[input_]);
  }
  set_clock();
  // Each reading starts the input's first keys again.
  if (settings_.first_keys != nullptr && settings_.keep_rows)
    settings_.first_keys->inputs[input_].clear();
  if (settings_.audit != nullptr) settings_.audit->on_input_start(input_);
}

// Without a thread the inputs parse on the merging thread.
ParseAhead::ParseAhead(std::size_t helpers) {
  helpers = std::clamp<std::size_t>(helpers, 1, kMostHelpers);
  for (std::size_t i = 0; i < helpers; ++i) helpers_[i].start([this] { run(); });
}

// The rows filled are all told before the merge goes on: in order, now that
// no other thread tells any.
ParseAhead::~ParseAhead() { stop(); }

auto ParseAhead::stop() -> bool {
  for (HelperThread& helper : helpers_) helper.stop(mutex_, stop_, changed_);
  std::unique_lock lock(mutex_);
  while (tell_one(lock)) {
  }
  return out_of_memory_;
}

void ParseAhead::request(InputRows& rows) {
  {
    const std::lock_guard lock(mutex_);
    rows.pending_ = true;
    queue_.push_back(&rows);
  }
  changed_.notify_all();
}

// While the batch waited for is not ready, the merging thread fills batches
// still queued (that one first, if the helper has not started on it), so both
// cores parse whenever the merge would otherwise sit idle.
void ParseAhead::wait(InputRows& rows) {
  std::unique_lock lock(mutex_);
  while (rows.pending_) {
    if (queue_.empty()) {
      if (!tell_one(lock)) changed_.wait(lock);
      continue;
    }
    auto queued = std::find(queue_.begin(), queue_.end(), &rows);
    if (queued == queue_.end()) queued = queue_.begin();
    InputRows& other = **queued;
    queue_.erase(queued);
    fill_unlocked(lock, other);
  }
}

// Fills the next batch of `rows`, taken off the queue, with the mutex
// released; it is held before and after. The batch's rows told before are
// told first, if no other thread has; its new rows are queued to be told.
void ParseAhead::fill_unlocked(std::unique_lock<std::mutex>& lock, InputRows& rows) {
  InputRows::Batch& batch = rows.spare();
  const std::size_t index = &batch == &rows.batches_[0] ? 0 : 1;
  // No batch of the input still to be told was filled before this one: its
  // rows are first in turn.
  changed_.wait(lock, [&] {
    return batch.told == InputRows::Batch::Told::done ||
           (batch.told == InputRows::Batch::Told::queued && !rows.telling_);
  });
  if (batch.told == InputRows::Batch::Told::queued) {
    to_tell_.erase(std::find(to_tell_.begin(), to_tell_.end(), std::pair{&rows, index}));
    tell_unlocked(lock, rows, index);
  }
  lock.unlock();
  rows.fill(batch);
  lock.lock();
  rows.pending_ = false;
  if (rows.tell_rows_read_ && !batch.rows.empty()) {
    batch.told = InputRows::Batch::Told::queued;
    to_tell_.emplace_back(&rows, index);
  }
}

auto ParseAhead::any_to_tell() const -> bool {
  return std::any_of(to_tell_.begin(), to_tell_.end(),
                     [](const auto& queued) { return !queued.first->telling_; });
}

auto ParseAhead::tell_one(std::unique_lock<std::mutex>& lock) -> bool {
  const auto next = std::find_if(to_tell_.begin(), to_tell_.end(),
                                 [](const auto& queued) { return !queued.first->telling_; });
  if (next == to_tell_.end()) return false;
  const auto [rows, index] = *next;
  to_tell_.erase(next);
  tell_unlocked(lock, *rows, index);
  return true;
}

// Tells a batch's rows with the mutex released; it is held before and after.
void ParseAhead::tell_unlocked(std::unique_lock<std::mutex>& lock, InputRows& rows,
                               std::size_t batch) {
  rows.telling_ = true;
  rows.batches_[batch].told = InputRows::Batch::Told::under_way;
  lock.unlock();
  bool told = true;
  try {
    rows.tell_rows(rows.batches_[batch]);
  } catch (const std::bad_alloc&) {
    told = false;
  }
  lock.lock();
  if (!told) out_of_memory_ = true;
  rows.batches_[batch].told = InputRows::Batch::Told::done;
  rows.telling_ = false;
  changed_.notify_all();
}

// Filling comes first: the merge may be waiting for it.
void ParseAhead::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty() || any_to_tell(); });
    if (stop_) return;
    if (queue_.empty()) {
      tell_one(lock);
      continue;
    }
    InputRows& rows = *queue_.front();
    queue_.pop_front();
    fill_unlocked(lock, rows);
    changed_.notify_all();
  }
}

void InputRows::parse_ahead(ParseAhead& parser) {
  if (!parser.running() || state_ != State::reading) return;
  parser_ = &parser;
  parser.request(*this);
}

inline void InputRows::add_row(std::uint64_t key, std::uint64_t line, std::size_t offset,
                               std::size_t size) {
  Batch& batch = *filling_;
  if (keep_lines_) batch.lines.push_back(line);
  if (offset + size < kFar) {
    batch.rows.push_back(Entry{key, std::uint32_t(offset), std::uint32_t(size)});
    return;
  }
  batch.rows.push_back(Entry{key, kFar, std::uint32_t(batch.far_rows.size())});
  batch.far_rows.emplace_back(offset, size);
}

void InputRows::add_row_apart(std::uint64_t key, std::uint64_t line, std::size_t offset,
                              std::size_t size) {
  add_row(key, line, offset, size);
}

inline auto InputRows::place(const CandleRecordView& record, std::uint64_t& key) -> bool {
  const bool placed = clock_->place(record.datetime, record.line);
  if (placed && clock_->in_years()) [[likely]] {
    key = clock_->key();
    return true;
  }
  // A row shifted past year 9999 or before year 1 could not be written as
  // a date of four digits, nor read again.
  const SkipReason reason = placed ? SkipReason::out_of_range : SkipReason::nonexistent_time;
  if (settings_.audit != nullptr)
    settings_.audit->on_skipped(
        input_, SkippedRecord{record.line, reason, record.fields, nullptr, last_key_});
  return false;
}

// A row whose date and time are written anew: shown on the output's clock, or
// read in another layout. The rest stands as it is.
inline void InputRows::add_rewritten(const CandleRecordView& record, std::uint64_t key) {
  const bool shown = clock_ && clock_->rewrites();
  const std::string_view rest = record.rest;
  const bool fits =
      shown ? clock_->shown_fits() : record.datetime.year >= 0 && record.datetime.year <= 9999;
  const auto write_time = [&](char* out) {
    if (shown) {
      clock_->write_shown(out);
    } else {
      // Written already, in one piece (CandleRecordView::rest).
      std::memcpy(out, record.fields[0].data(), kTimeBytes);
    }
  };
  // Where the rest stands in the block with CR LF after it and the old date
  // and time before it are as wide as the new ones at least, the new ones are
  // written over the end of the old in place.
  if (!rest.empty() && fits && record.time_bytes >= kTimeBytes) {
    const auto at = offset_in_block(rest);
    if (at && *at >= kTimeBytes) {
      const std::size_t start = *at - kTimeBytes;
      // The batch owns the block the text was read into (or converted into,
      // for another encoding), which it may write.
      write_time(const_cast<char*>(filling_->text.data()) + start);
      add_row_apart(key, record.line, start, kTimeBytes + rest.size() + kLineEnd.size());
      return;
    }
  }
  std::string& copies = filling_->copies;
  const std::size_t offset = copies.size();
  char row[256];
  if (!rest.empty() && fits && kTimeBytes + rest.size() + kLineEnd.size() <= sizeof row) {
    // Made up on the stack, then one append to the copies.
    write_time(row);
    std::memcpy(row + kTimeBytes, rest.data(), rest.size());
    std::memcpy(row + kTimeBytes + rest.size(), kLineEnd.data(), kLineEnd.size());
    copies.append(row, kTimeBytes + rest.size() + kLineEnd.size());
  } else {
    append_canonical_record(copies, shown ? clock_->shown() : record.datetime,
                            record.fields.subspan(2));
    copies.append(kLineEnd);
  }
  add_row_apart(key, record.line, filling_->text.size() + offset, copies.size() - offset);
}

inline auto InputRows::take_key(std::uint64_t key) -> bool {
  if (!any_row_) {
    any_row_ = true;
    first_key_ = key;
  }
  if (key < last_key_ && settings_.stop_out_of_order) {
    halt(State::out_of_order);
    return false;
  }
  last_key_ = key;
  return true;
}

void InputRows::on_row(const CandleRecordView& record) {
  if (state_ != State::reading) return;
  ++records_;
  std::uint64_t key = record.datetime.key();
  if (clock_ && !place(record, key)) return;
  // Read from the end, a block's lines are counted from its start.
  const std::uint64_t line = record.line + lines_before_;
  if (backwards_) {
    if (!take_key_from_end(key)) return;
  } else {
    if (!take_key(key) || !settings_.keep_rows) return;
  }
  if ((clock_ && clock_->rewrites()) || (record.normal_text.empty() && !record.rest.empty()))
    return add_rewritten(record, key);
  // The record is fed from the batch's block: where it stands there in
  // output form with CR LF after it, it is handed out from there.
  const std::string_view normal = record.normal_text;
  if (!normal.empty()) {
    if (const auto at = offset_in_block(normal)) {
      add_row(key, line, *at, normal.size() + kLineEnd.size());
      return;
    }
  }
  if (!normal.empty()) return add_copied(key, line, normal);
  std::string& copies = filling_->copies;
  const std::size_t offset = copies.size();
  append_candle_record(copies, record.fields);
  copies.append(kLineEnd);
  add_row(key, line, filling_->text.size() + offset, copies.size() - offset);
}

// A fixed-form line's end follows it, CR LF or LF alone: with CR LF, where
// the run stands in the block being filled, it is handed out from there.
inline void InputRows::add_fixed_form_row(const FixedFormRow& row, std::uint64_t line,
                                          bool in_block) {
  if (in_block && row.text[row.size] == kLineEnd[0]) {
    add_row(row.key, line, std::size_t(row.text - filling_->text.data()),
            row.size + kLineEnd.size());
  } else {
    add_copied(row.key, line, {row.text, row.size});
  }
}

// on_row's work for rows in output form, in one loop.
void InputRows::on_fixed_form_rows(std::span<const FixedFormRow> rows, std::uint64_t first_line) {
  if (state_ != State::reading || rows.empty()) return;
  if (backwards_) return on_fixed_form_rows_from_end(rows, first_line);
  if (clock_) return on_fixed_form_rows_on_clock(rows, first_line);
  if (!any_row_) {
    any_row_ = true;
    first_key_ = rows.front().key;
  }
  // The rows follow one another: they all stand in the block being filled,
  // or none does.
  const char* run_end = rows.back().text + rows.back().size;
  const bool in_block = stands_in_block({rows.front().text, run_end});
  // Rows written elsewhere one after another, each with CR LF (a layout's
  // canonical rows): copied to the batch's copies at once, not row by row.
  const bool one_copy = !in_block && settings_.keep_rows && written_in_a_run(rows);
  const std::size_t copy_at = filling_->text.size() + filling_->copies.size();
  std::size_t kept = 0;
  const auto copy_kept = [&] {
    if (kept == 0) return;
    const FixedFormRow& last = rows[kept - 1];
    filling_->copies.append(rows.front().text, std::size_t(last.text - rows.front().text) +
                                                   last.size + kLineEnd.size());
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FixedFormRow& row = rows[i];
    ++records_;
    if (row.key < last_key_ && settings_.stop_out_of_order) {
      copy_kept();
      return halt(State::out_of_order);
    }
    last_key_ = row.key;
    if (!settings_.keep_rows) continue;
    if (one_copy) {
      add_row(row.key, first_line + i, copy_at + std::size_t(row.text - rows.front().text),
              row.size + kLineEnd.size());
      kept = i + 1;
      continue;
    }
    add_fixed_form_row(row, first_line + i, in_block);
  }
  copy_kept();
}

// on_fixed_form_rows read from the end: the rows run down (take_key_from_end).
void InputRows::on_fixed_form_rows_from_end(std::span<const FixedFormRow> rows,
                                            std::uint64_t first_line) {
  const char* run_end = rows.back().text + rows.back().size;
  const bool in_block = stands_in_block({rows.front().text, run_end});
  first_line += lines_before_;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const FixedFormRow& row = rows[i];
    ++records_;
    if (!take_key_from_end(row.key)) return;
    add_fixed_form_row(row, first_line + i, in_block);
  }
}

void InputRows::on_fixed_form_rows_on_clock(std::span<const FixedFormRow> rows,
                                            std::uint64_t first_line) {
  const char* run_end = rows.back().text + rows.back().size;
  const bool in_block = stands_in_block({rows.front().text, run_end});
  const bool shown = clock_->rewrites();
  // The record's way, its fields cut out: for a row copied, skipped or shown
  // in a year of other than four digits. Placing it again there changes
  // nothing.
  const auto as_record = [this](const FixedFormRow& row, std::uint64_t line) {
    const std::string_view text{row.text, row.size};
    std::array<std::string_view, kMaxFixedFormFields> fields;
    std::size_t count = 0;
    for (std::size_t at = 0; count < fields.size();) {
      const std::size_t comma = std::min(text.find(',', at), text.size());
      fields[count++] = text.substr(at, comma - at);
      if (comma == text.size()) break;
      at = comma + 1;
    }
    on_row(CandleRecordView{time_of_key(row.key), std::span(fields.data(), count), text, line,
                            text.substr(kTimeBytes), kTimeBytes});
  };
  for (std::size_t i = 0; i < rows.size() && state_ == State::reading; ++i) {
    const FixedFormRow& row = rows[i];
    const std::uint64_t line = first_line + i;
    // Where it stands with CR LF after it, its date and time
    // ("YYYY.MM.DD,HH:MM") are written over in place.
    if (!in_block || row.text[row.size] != kLineEnd[0] || !clock_->place_key(row.key, line) ||
        !clock_->in_years() || (shown && !clock_->shown_fits())) [[unlikely]] {
      as_record(row, line);
      continue;
    }
    ++records_;
    const std::uint64_t key = clock_->key();
    if (!take_key(key)) return;
    if (!settings_.keep_rows) continue;
    // The batch owns the block the text was read into, which it may write.
    if (shown) clock_->write_shown(const_cast<char*>(row.text));
    add_row(key, line, std::size_t(row.text - filling_->text.data()), row.size + kLineEnd.size());
  }
}

// A row not found in the block in output form: its text and CR LF go to the
// batch's copies.
inline void InputRows::add_copied(std::uint64_t key, std::uint64_t line, std::string_view text) {
  std::string& copies = filling_->copies;
  const std::size_t offset = copies.size();
  copies.append(text);
  copies.append(kLineEnd);
  // The rows of a batch all come from its last block (fill), so the block
  // is the same for all of them.
  add_row(key, line, filling_->text.size() + offset, copies.size() - offset);
}

auto InputRows::bytes_of(std::size_t at) const -> std::string_view {
  const Entry& entry = shown_->rows[at];
  std::size_t offset = entry.offset;
  std::size_t size = entry.size;
  if (offset == kFar) [[unlikely]]
    std::tie(offset, size) = shown_->far_rows[size];
  const std::string_view text = shown_->text;
  return {
      offset < text.size() ? text.data() + offset : shown_->copies.data() + (offset - text.size()),
      size};
}

// Whether `bytes` and a line end after them lie in the block being filled.
auto InputRows::stands_in_block(std::string_view bytes) const -> bool {
  const std::string_view text = filling_->text;
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const auto text_start = reinterpret_cast<std::uintptr_t>(text.data());
  return start >= text_start && start - text_start + bytes.size() + kLineEnd.size() <= text.size();
}

auto InputRows::offset_in_block(std::string_view bytes) const -> std::optional<std::size_t> {
  if (!stands_in_block(bytes)) return std::nullopt;
  const char* end = bytes.data() + bytes.size();
  if (end[0] != kLineEnd[0] || end[1] != kLineEnd[1]) return std::nullopt;
  return std::size_t(bytes.data() - filling_->text.data());
}

void InputRows::on_skipped(const SkippedRecord& record) {
  if (state_ != State::reading) return;
  ++records_;
  if (settings_.audit == nullptr) return;
  if (backwards_) return hold_skipped(record);
  SkippedRecord placed = record;
  placed.after_key = last_key_;
  settings_.audit->on_skipped(input_, placed);
}

// The input's clock, or UTC for a layout of epoch times or times with Z or an
// offset, which are instants. An input whose rows are moved has one too.
void InputRows::set_clock() {
  const MergeClocks* clocks = settings_.clocks;
  const std::int64_t shift = input_ < settings_.shifts.size() ? settings_.shifts[input_] : 0;
  if (clocks == nullptr && shift == 0) return;
  const TimeZone zone = epoch_times_ || clocks == nullptr ? TimeZone() : clocks->inputs[input_];
  const bool other = clocks != nullptr && !zone.same_clock(clocks->output);
  clock_.emplace(zone, other ? &clocks->output : nullptr, shift);
}

void InputRows::on_layout(const CandleLayout& layout) {
  // Read from the end, every block's scanner tells the layout: told once.
  if (backwards_ && layout_told_) return;
  layout_told_ = true;
  layout_ = layout;
  if (settings_.audit != nullptr) settings_.audit->on_layout(input_, layout);
  const bool epoch_times = layout.writes_instants();
  if (epoch_times == epoch_times_) return;
  epoch_times_ = epoch_times;
  // A layout found from the first records is told before their rows; a
  // given one while the scanner is made, which set_clock follows.
  if (scanner_) set_clock();
}

// The block converted to UTF-8 goes on as a block read would; false when
// the conversion or the scanner failed.
auto InputRows::feed_decoded(Batch& batch, std::optional<std::string_view> text) -> bool {
  if (!text) {
    fail(MergeError{path_ + ": " + decoder_->error()});
    return false;
  }
  if (text->empty()) return true;
  tail_.keep(*text);
  batch.text = *text;
  if (auto error = scanner_->feed(*text)) {
    fail(std::move(*error));
    return false;
  }
  return true;
}

void InputRows::take_notes() {
  if (file_.regular()) {
    const std::uint64_t now = file_.size_now();
    if (now != file_.size() || bytes_read_ != file_.size()) {
      notes_.push_back("the file changed while it was read (" + std::to_string(file_.size()) +
                       " bytes when opened, " + std::to_string(bytes_read_) + " read, " +
                       std::to_string(now) + " now): merge it again once it is complete");
    }
  }
  if (tail_.last_line_cut_short()) {
    notes_.emplace_back(
        "the last line has no line end and is shorter than the line before it: it may be "
        "cut off");
  }
}

void InputRows::fail(MergeError error) {
  error_ = std::move(error);
  halt(State::failed);
}

void InputRows::halt(State state) { state_ = state; }

// One block through the scanner; at the end of the input, the last record.
// Once the input has stopped, the file is not read further.
void InputRows::read_block() {
  read_one_block();
  if (state_ != State::reading) {
    blocks_.reset();
    back_blocks_.reset();
  }
}

void InputRows::read_one_block() {
  if (backwards_) {
    try {
      read_block_from_end();
    } catch (const std::bad_alloc&) {
      fail(MergeError::out_of_memory(path_, "reading"));
    }
    return;
  }
  try {
    // The block is read into the batch, which keeps it and hands its rows
    // out from it. A batch takes blocks only until one gives rows (fill), so
    // the blocks before that one gave none and need not be kept: the scanner
    // keeps nothing of the bytes fed to it.
    Batch& batch = *filling_;
    if (settings_.keep_rows && !batch.block)
      batch.block = std::make_unique_for_overwrite<char[]>(blocks_->block_size());
    const ReadAhead::Block block =
        settings_.keep_rows ? blocks_->next_into(batch.block.get()) : blocks_->next();
    if (block.error != 0) {
      errno = block.error;
      return fail(system_error(path_, "cannot read"));
    }
    if (block.bytes.empty()) {
      if (decoder_ && !feed_decoded(batch, decoder_->finish(batch.decoded))) return;
      if (auto error = scanner_->finish()) return fail(std::move(*error));
      if (state_ != State::reading) return;
      take_notes();
      state_ = State::ended;
      if (settings_.audit == nullptr) return;
      if (clock_ && clock_->turn())
        settings_.audit->on_turn(input_, *clock_->turn(), clock_->newest_first());
      settings_.audit->on_input_read(input_, bytes_read_, records_);
      return;
    }
    bytes_read_ += block.bytes.size();
    batch.bytes += block.bytes.size();
    if (decoder_) {
      feed_decoded(batch, decoder_->decode(block.bytes, batch.decoded));
      return;
    }
    tail_.keep(block.bytes);
    batch.text = block.bytes;
    if (auto error = scanner_->feed(block.bytes)) fail(std::move(*error));
  } catch (const std::bad_alloc&) {
    fail(MergeError::out_of_memory(path_, "reading"));
  }
}

// Reads into `batch` until it holds rows, or nothing more comes.
void InputRows::fill(Batch& batch) {
  filling_ = &batch;
  batch.text = {};
  batch.copies.clear();
  batch.rows.clear();
  batch.far_rows.clear();
  batch.lines.clear();
  batch.bytes = 0;
  while (batch.rows.empty() && state_ == State::reading) read_block();
  batch.state = state_;
  if (settings_.first_keys != nullptr && settings_.keep_rows) note_first_keys(batch);
}

// The batch's rows as they will be handed out, to the audit: one batch at a
// time, in the order filled (ParseAhead), or at once where the merging
// thread fills them.
void InputRows::tell_rows(const Batch& batch) {
  // Each thread's own: one list for all the inputs it tells.
  thread_local std::vector<MergeRow> rows_read;
  rows_read.clear();
  rows_read.reserve(batch.rows.size());
  const std::string_view text = batch.text;
  for (std::size_t i = 0; i < batch.rows.size(); ++i) {
    const Entry& entry = batch.rows[i];
    std::size_t offset = entry.offset;
    std::size_t size = entry.size;
    if (offset == kFar) [[unlikely]]
      std::tie(offset, size) = batch.far_rows[size];
    const char* bytes =
        offset < text.size() ? text.data() + offset : batch.copies.data() + (offset - text.size());
    rows_read.push_back(MergeRow{entry.key, input_, batch.lines[i], {bytes, size}});
  }
  settings_.audit->on_rows_read(input_, rows_read);
}

// On whichever thread fills the input's batches: one at a time.
void InputRows::note_first_keys(const Batch& batch) const {
  std::vector<std::uint64_t>& keys = settings_.first_keys->inputs[input_];
  if (backwards_) {
    // Read from its end, the file's first rows come last, the other way
    // round: the latest are kept, and put in file order when it ends.
    for (const Entry& row : batch.rows) keys.push_back(row.key);
    const auto trim = [&keys] {
      if (keys.size() > FirstKeys::kMost)
        keys.erase(keys.begin(), keys.end() - std::ptrdiff_t{FirstKeys::kMost});
    };
    if (keys.size() >= 2 * FirstKeys::kMost) trim();
    if (batch.state != State::reading) {
      trim();
      std::reverse(keys.begin(), keys.end());
    }
    return;
  }
  const std::size_t room = FirstKeys::kMost - std::min(keys.size(), FirstKeys::kMost);
  const std::size_t count = std::min(room, batch.rows.size());
  for (std::size_t i = 0; i < count; ++i) keys.push_back(batch.rows[i].key);
}

// The rows shown are all handed out: the next batch takes their place, and
// the parser starts on the one after. A batch that ends in a failure or in
// disorder stops the merge.
auto InputRows::take() -> bool {
  if (shown_->state != State::reading) return false;
  if (parser_ != nullptr) {
    parser_->wait(*this);
  } else {
    fill(spare());
    if (tell_rows_read_ && !spare().rows.empty()) tell_rows(spare());
  }
  shown_ = &spare();
  next_ = 0;
  if (settings_.meter != nullptr) settings_.meter->on_bytes(shown_->bytes);
  if (shown_->state == State::reading) {
    if (parser_ != nullptr) parser_->request(*this);
  } else if (shown_->state != State::ended && settings_.stop != nullptr) {
    *settings_.stop = true;
  }
  return !shown_->rows.empty();
}

auto InputRows::advance() -> bool {
  if (next_ == shown_->rows.size() && !take()) return false;
  const std::size_t at = next_++;
  row_ = MergeRow{shown_->rows[at].key, input_, line_of(at), bytes_of(at)};
  return true;
}

auto InputRows::take_span(std::uint64_t bound, PieceSink& pieces, RowListener* listener)
    -> RowSpan {
  const std::vector<Entry>& rows = shown_->rows;
  if (next_ == 0 || next_ >= rows.size()) return {};
  std::uint64_t key = rows[next_ - 1].key;
  std::string_view bytes;
  std::size_t last = next_;
  const bool tell = listener != nullptr && listener->hears_taken();
  for (; last < rows.size(); ++last) {
    const std::uint64_t next_key = rows[last].key;
    if (next_key <= key || next_key >= bound) break;
    key = next_key;
    bytes = bytes_of(last);
    pieces.write(bytes);
    if (tell) listener->on_take(MergeRow{key, input_, line_of(last), bytes});
  }
  if (last == next_) return {};
  row_ = MergeRow{key, input_, line_of(last - 1), bytes};
  const RowSpan span{last - next_, row_};
  next_ = last;
  return span;
}

auto InputRows::take_pairs(RowCursor& runner, std::uint64_t bound, PieceSink& pieces,
                           RowListener* listener) -> RowSpan {
  if (typeid(runner) != typeid(InputRows)) return {};
  auto& other = static_cast<InputRows&>(runner);
  const std::vector<Entry>& rows = shown_->rows;
  const std::vector<Entry>& other_rows = other.shown_->rows;
  std::size_t at = next_;
  std::size_t other_at = other.next_;  // the runner's current row is other_at - 1
  if (at == 0 || other_at == 0) return {};
  std::uint64_t key = rows[at - 1].key;
  const bool tell = listener != nullptr && listener->hears_taken();
  // A pair is taken only where this input's row after it rises: its own
  // repeats would come before the runner's.
  while (at + 1 < rows.size() && other_at < other_rows.size()) {
    const std::uint64_t next_key = rows[at].key;
    if (next_key != other_rows[other_at - 1].key || next_key <= key || next_key >= bound ||
        rows[at + 1].key <= next_key)
      break;
    pieces.write(bytes_of(at));
    if (listener != nullptr) {
      const MergeRow taken{next_key, input_, line_of(at), bytes_of(at)};
      if (tell) listener->on_take(taken);
      listener->on_drop(MergeRow{next_key, other.input_, other.line_of(other_at - 1),
                                 other.bytes_of(other_at - 1)},
                        taken);
    }
    key = next_key;
    ++at;
    ++other_at;
  }
  if (at == next_) return {};
  row_ = MergeRow{key, input_, line_of(at - 1), bytes_of(at - 1)};
  const RowSpan span{at - next_, row_, at - next_};
  next_ = at;
  other.next_ = other_at;
  other.row_ = MergeRow{other_rows[other_at - 1].key, other.input_, other.line_of(other_at - 1),
                        other.bytes_of(other_at - 1)};
  return span;
}

void InputRows::run_to_end() {
  settings_.keep_rows = false;
  // Read from the end, rows are kept until their block is arranged: each
  // batch is let go as soon as it is filled.
  while (state_ == State::reading) {
    if (backwards_) {
      fill(*filling_);
    } else {
      read_block();
    }
  }
}

auto InputRows::may_run_newest_first() const -> bool {
  // Read from its end, rows reach no clock: an input on one, or shifted
  // (which puts it on UTC's), keeps the runs.
  return !backwards_ && state_ == State::out_of_order && any_row_ && first_key_ == last_key_ &&
         settings_.clocks == nullptr && !clock_ && layout_ && layout_->is_default() &&
         file_.regular();
}

}  // namespace talvorin
