// InputRows reading a newest-first input from its end (see read_from_end in
// input_rows.h): blocks of whole lines from the last one back, each through a
// scanner of its own, its rows handed out oldest first.
//
// The order handed out is that of a stable sort of the file: rows by
// timestamp, and rows of one timestamp in file order, so that the first in the
// file is kept and the later ones dropped, as from sorted runs. A block's rows
// are parsed in file order (running down); its groups of one timestamp are
// then put in the reverse order, each group staying in file order. The group
// of the block's latest timestamp may go on in the block before it in the
// file, read next: it is held (copied) until that block is parsed, and goes
// after that block's rows of the same timestamp.
//
// Skipped records are told in file order too, when the input has been read;
// each is placed after the row before it in the file, which for a record
// near a block's start is in the block read next.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/input_rows.h"

namespace talvorin {

namespace {

// The scanner drops a byte-order mark at the start of what it is fed.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// At most this much is held: skipped records until the input's end, rows of
// one timestamp until the next block. Past it the input is read from its
// start instead.
constexpr std::size_t kMaxHeldBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxHeldSkips = std::size_t{1} << 16;

auto line_ends_in(std::string_view bytes) -> std::uint64_t {
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    ends += c == '\n' ? 1 : 0;
    ends += c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n') ? 1 : 0;
  }
  return ends;
}

}  // namespace

// The file's line ends, counted as the scanner counts them, over the same
// blocks (a CR LF is never cut): the lines of each block read later are
// counted back from them. False when the file cannot be read so.
auto InputRows::count_line_ends() -> bool {
  count_lines_ = false;
  ReadBackwards counter(file_.fd(), file_.size(), back_blocks_->block_size());
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  lines_before_ = 0;
  while (true) {
    const ReadBackwards::Block block = counter.next_into(buffer, capacity);
    if (block.error != 0 || block.too_long) return false;
    if (block.bytes.empty()) return true;
    lines_before_ += line_ends_in(block.bytes);
  }
}

void InputRows::read_block_from_end() {
  Batch& batch = *filling_;
  if (count_lines_ && !count_line_ends()) return halt(State::out_of_order);
  const ReadBackwards::Block block = back_blocks_->next_into(batch.block, batch.capacity);
  if (block.error != 0) {
    errno = block.error;
    return fail(system_error(path_, "cannot read"));
  }
  if (block.too_long) return halt(State::out_of_order);
  const std::string_view bytes = block.bytes;
  if (bytes.empty()) {
    state_ = State::ended;
    if (settings_.audit == nullptr) return;
    tell_held_skipped();
    settings_.audit->on_input_read(input_, bytes_read_, records_);
    return;
  }
  // A quoted field may hold a line end, where a block may not start; a mark
  // past the file's start is text, which a scanner would drop.
  if (std::memchr(bytes.data(), '"', bytes.size()) != nullptr ||
      (block.offset != 0 && bytes.starts_with(kByteOrderMark)))
    return halt(State::out_of_order);
  bytes_read_ += bytes.size();
  batch.bytes += bytes.size();
  batch.text = bytes;
  if (settings_.audit != nullptr) lines_before_ -= line_ends_in(bytes);
  block_rows_ = false;
  block_unplaced_.clear();
  skip_blocks_.push_back(skips_.size());
  // A scanner given the default layout (as found from the file's start, or
  // given) for whole lines; a fault of the format is left to reading from
  // the start, which reports it where it stands.
  scanner_.emplace(path_, static_cast<CandleSink&>(*this), InputLayout{});
  if (scanner_->feed(bytes) || (state_ == State::reading && scanner_->finish()))
    halt(State::out_of_order);
  // Stopped, the block's rows are not handed out: they run the wrong way.
  if (state_ != State::reading) return batch.rows.clear();
  if (block_rows_) {
    for (const std::size_t i : unplaced_) skips_[i].after_key = block_last_key_;
    unplaced_.swap(block_unplaced_);
    floor_key_ = block_first_key_;
  } else {
    unplaced_.insert(unplaced_.end(), block_unplaced_.begin(), block_unplaced_.end());
  }
  arrange_from_end(batch, block.offset == 0);
}

void InputRows::hold_skipped(const SkippedRecord& record) {
  HeldSkip held{record.line + lines_before_, record.reason, {}, 0};
  held.fields.reserve(record.fields.size());
  for (const std::string_view field : record.fields) {
    held.fields.emplace_back(field);
    skip_bytes_ += field.size() + sizeof(std::string);
  }
  if (block_rows_) {
    held.after_key = block_last_key_;
  } else {
    block_unplaced_.push_back(skips_.size());
  }
  skips_.push_back(std::move(held));
  if (skips_.size() > kMaxHeldSkips || skip_bytes_ > kMaxHeldBytes) halt(State::out_of_order);
}

// The blocks' records from the file's start; those before the file's first
// row follow no row (after_key 0).
void InputRows::tell_held_skipped() {
  std::vector<std::string_view> fields;
  for (std::size_t b = skip_blocks_.size(); b-- > 0;) {
    const std::size_t end = b + 1 < skip_blocks_.size() ? skip_blocks_[b + 1] : skips_.size();
    for (std::size_t i = skip_blocks_[b]; i < end; ++i) {
      const HeldSkip& held = skips_[i];
      fields.assign(held.fields.begin(), held.fields.end());
      settings_.audit->on_skipped(
          input_, SkippedRecord{held.line, held.reason, fields, nullptr, held.after_key});
    }
  }
  skips_.clear();
}

void InputRows::arrange_from_end(Batch& batch, bool file_start) {
  struct Placed {
    std::uint64_t key;
    std::uint64_t line;
    std::size_t offset;
    std::size_t size;
  };
  const std::size_t count = batch.rows.size();
  std::vector<Placed> parsed;
  parsed.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = batch.rows[i];
    std::size_t offset = entry.offset;
    std::size_t size = entry.size;
    if (offset == kFar) [[unlikely]] {
      offset = batch.far_rows[size].first;
      size = batch.far_rows[size].second;
    }
    parsed.push_back({entry.key, keep_lines_ ? batch.lines[i] : 0, offset, size});
  }
  const auto bytes_at = [&](const Placed& row) -> std::string_view {
    const std::string_view text = batch.text;
    return {row.offset < text.size() ? text.data() + row.offset
                                     : batch.copies.data() + (row.offset - text.size()),
            row.size};
  };
  // The groups of one timestamp from the last back, each in file order.
  std::vector<Placed> order;
  order.reserve(count + held_.size());
  for (std::size_t end = count; end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && parsed[begin - 1].key == parsed[end - 1].key) --begin;
    order.insert(order.end(), parsed.begin() + std::ptrdiff_t(begin),
                 parsed.begin() + std::ptrdiff_t(end));
    end = begin;
  }
  // The rows held from the block after this one in the file come after this
  // block's rows of their timestamp (no earlier one: take_key_from_end).
  if (!held_.empty()) {
    const std::uint64_t key = held_.front().key;
    std::size_t at = 0;
    while (at < order.size() && order[at].key == key) ++at;
    std::vector<Placed> moved;
    moved.reserve(held_.size());
    for (const HeldRow& row : held_) {
      const std::size_t offset = batch.copies.size();
      batch.copies.append(held_text_, row.offset, row.size);
      moved.push_back({row.key, row.line, batch.text.size() + offset, row.size});
    }
    order.insert(order.begin() + std::ptrdiff_t(at), moved.begin(), moved.end());
    held_.clear();
    held_text_.clear();
  }
  // This block's latest rows wait for the block before it in the file.
  if (!file_start && !order.empty()) {
    std::size_t begin = order.size() - 1;
    while (begin > 0 && order[begin - 1].key == order.back().key) --begin;
    for (std::size_t i = begin; i < order.size(); ++i) {
      const std::string_view bytes = bytes_at(order[i]);
      held_.push_back({order[i].key, order[i].line, held_text_.size(), bytes.size()});
      held_text_.append(bytes);
    }
    order.resize(begin);
    if (held_text_.size() > kMaxHeldBytes) return halt(State::out_of_order);
  }
  batch.rows.clear();
  batch.far_rows.clear();
  batch.lines.clear();
  for (const Placed& row : order) add_row_apart(row.key, row.line, row.offset, row.size);
}

}  // namespace talvorin
