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

#include <unistd.h>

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

// One bit (the top one) for each byte of `word` that is `byte`.
constexpr auto bytes_equal(std::uint64_t word, std::uint64_t byte) -> std::uint64_t {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t x = word ^ (byte * 0x0101010101010101ULL);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The count of bytes_equal's bits: summed by a multiply, which needs no
// popcount instruction (the build does not ask for one).
constexpr auto marks_in(std::uint64_t bits) -> std::uint64_t {
  return ((bits >> 7) * 0x0101010101010101ULL) >> 56;
}

// Line ends as the scanner counts them: LF, CR LF, and CR alone. `bytes` end
// where a line ends, or at the file's end: a CR last is a line end.
auto line_ends_in(std::string_view bytes) -> std::uint64_t {
  std::uint64_t ends = 0;
  std::size_t i = 0;
  // Eight bytes at a time: LFs, and CRs no LF follows; a CR last in a word
  // looks at the next byte.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    const std::uint64_t lf = bytes_equal(word, '\n');
    const std::uint64_t cr = bytes_equal(word, '\r');
    std::uint64_t lone_cr = cr & ~(lf >> 8);
    if ((lone_cr >> 63) != 0 && i + 8 < bytes.size() && bytes[i + 8] == '\n')
      lone_cr &= ~(std::uint64_t{1} << 63);
    ends += marks_in(lf) + marks_in(lone_cr);
  }
  for (; i < bytes.size(); ++i) {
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
    if (settings_.audit == nullptr) {
      state_ = State::ended;
      return;
    }
    if (!resolve_skipped_lines()) return halt(State::out_of_order);
    state_ = State::ended;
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
  if (keep_lines_) lines_before_ -= line_ends_in(bytes);
  block_offset_ = block.offset;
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
  HeldSkip held{block_offset_, record.line + lines_before_, record.reason, {}, 0};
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

// The skipped records' lines made the file's, where they count from their
// block's start: the line ends before each block, in one pass from the
// file's start to the last of them. False when the file cannot be read so.
auto InputRows::resolve_skipped_lines() -> bool {
  if (keep_lines_ || skips_.empty()) return true;
  std::vector<std::uint64_t> offsets;
  for (const HeldSkip& held : skips_) offsets.push_back(held.block_offset);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<std::uint64_t> ends(offsets.size(), 0);
  const std::size_t chunk = back_blocks_ ? back_blocks_->block_size() : ReadBackwards::kBlockSize;
  std::string buffer(chunk + 1, '\0');
  std::uint64_t at = 0;
  std::uint64_t counted = 0;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    // Each offset follows an LF: no CR LF is cut there. A chunk's last CR
    // looks at the byte after it, read with the chunk.
    while (at < offsets[k]) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, offsets[k] - at));
      const std::size_t with_next = at + want < file_.size() ? want + 1 : want;
      std::size_t got = 0;
      while (got < with_next) {
        const ssize_t n =
            ::pread(file_.fd(), buffer.data() + got, with_next - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += std::size_t(n);
      }
      std::uint64_t in_chunk = line_ends_in({buffer.data(), want});
      // A CR last in the chunk with an LF after it ends no line by itself.
      if (with_next > want && buffer[want - 1] == '\r' && buffer[want] == '\n') --in_chunk;
      counted += in_chunk;
      at += want;
    }
    ends[k] = counted;
  }
  for (HeldSkip& held : skips_) {
    const auto k = std::size_t(std::lower_bound(offsets.begin(), offsets.end(), held.block_offset) -
                               offsets.begin());
    held.line += ends[k];
  }
  return true;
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
  std::vector<Entry>& rows = batch.rows;
  std::vector<std::uint64_t>& lines = batch.lines;
  // The groups of one timestamp from the last back, each in file order: the
  // rows turned round, then each group turned back.
  std::reverse(rows.begin(), rows.end());
  if (keep_lines_) std::reverse(lines.begin(), lines.end());
  for (std::size_t begin = 0; begin < rows.size();) {
    std::size_t end = begin + 1;
    while (end < rows.size() && rows[end].key == rows[begin].key) ++end;
    if (end - begin > 1) {
      std::reverse(rows.begin() + std::ptrdiff_t(begin), rows.begin() + std::ptrdiff_t(end));
      if (keep_lines_)
        std::reverse(lines.begin() + std::ptrdiff_t(begin), lines.begin() + std::ptrdiff_t(end));
    }
    begin = end;
  }
  const auto bytes_at = [&](const Entry& entry) -> std::string_view {
    std::size_t offset = entry.offset;
    std::size_t size = entry.size;
    if (offset == kFar) [[unlikely]] {
      offset = batch.far_rows[size].first;
      size = batch.far_rows[size].second;
    }
    const std::string_view text = batch.text;
    return {
        offset < text.size() ? text.data() + offset : batch.copies.data() + (offset - text.size()),
        size};
  };
  // The rows held from the block after this one in the file come after this
  // block's rows of their timestamp (no earlier one: take_key_from_end).
  if (!held_.empty()) {
    const std::uint64_t key = held_.front().key;
    std::size_t at = 0;
    while (at < rows.size() && rows[at].key == key) ++at;
    // Added at the end, then moved into place.
    const std::size_t first = rows.size();
    for (const HeldRow& row : held_) {
      const std::size_t offset = batch.copies.size();
      batch.copies.append(held_text_, row.offset, row.size);
      add_row_apart(row.key, row.line, batch.text.size() + offset, row.size);
    }
    std::rotate(rows.begin() + std::ptrdiff_t(at), rows.begin() + std::ptrdiff_t(first),
                rows.end());
    if (keep_lines_)
      std::rotate(lines.begin() + std::ptrdiff_t(at), lines.begin() + std::ptrdiff_t(first),
                  lines.end());
    held_.clear();
    held_text_.clear();
  }
  // This block's latest rows wait for the block before it in the file.
  if (!file_start && !rows.empty()) {
    std::size_t begin = rows.size() - 1;
    while (begin > 0 && rows[begin - 1].key == rows.back().key) --begin;
    for (std::size_t i = begin; i < rows.size(); ++i) {
      const std::string_view bytes = bytes_at(rows[i]);
      held_.push_back({rows[i].key, keep_lines_ ? lines[i] : 0, held_text_.size(), bytes.size()});
      held_text_.append(bytes);
    }
    rows.resize(begin);
    if (keep_lines_) lines.resize(begin);
    if (held_text_.size() > kMaxHeldBytes) return halt(State::out_of_order);
  }
}

}  // namespace talvorin
