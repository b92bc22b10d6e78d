// See bar_builder.h.
#include "timeframe/bar_builder.h"

#include <algorithm>
#include <cstring>

namespace talvorin::timeframe {

auto bar_complete(report::MarketHours& hours, const BarWindow& window, std::uint64_t rows,
                  Minutes step) -> bool {
  if (step <= 0) return true;  // a bar of one row, and no step known yet
  // The window is half-open, so its last minute is end - 1: a window from 600 to 660 asks for the
  // open bars from 600 to 659. More rows than that still count as complete.
  return rows >= hours.open_bars(window.start, window.end - 1, step);
}

BarBuilder::BarBuilder(SessionSettings settings, bool complete_only)
    : settings_(std::move(settings)),
      clock_(settings_),
      hours_(settings_.calendar),
      complete_only_(complete_only) {}

BarBuilder::~BarBuilder() { stop_helper(); }

void BarBuilder::start(OutputFile* out) {
  // A helper from an earlier run must be gone before the state below is reset, as it builds into
  // the same bar, counts and lines without a lock.
  stop_helper();
  out_ = out;
  if (steps_of_inputs_ != nullptr) steps_of_inputs_->forget();  // the rows come again
  write_error_.reset();
  holding_ = false;
  steps_ = StepTally();
  counts_ = BarCounts();
  counts_.incomplete_left_out = complete_only_;
  lines_.clear();
  const auto fresh = [] {
    return Block{std::vector<Entry>(kBlockRows), std::string(kBlockBytes, '\0')};
  };
  current_ = fresh();
  // A piece_size_ of 0 alone means that no piece is pending, so piece_ may keep its old pointer.
  rows_used_ = bytes_used_ = piece_size_ = 0;
  free_.clear();
  // Counts from 1 because current_ is one of the kBlocks, which leaves two free.
  for (std::size_t i = 1; i < kBlocks; ++i) free_.push_back(fresh());
  full_.clear();
  stop_ = false;
  helper_.start([this] { run(); });
}

void BarBuilder::on_take(const MergeRow& row) {
  const std::size_t size = row.bytes.size();
  // The pending piece takes room although it is not copied yet: with 262000 bytes used, 100
  // pending and a row of 50, the sum 262150 passes the 262144 of a block, and the block goes
  // first.
  if (rows_used_ == kBlockRows || bytes_used_ + piece_size_ + size > current_.bytes.size()) {
    copy_piece();
    hand_over();
    // A row longer than a block gets a block of its own size.
    if (size > current_.bytes.size()) current_.bytes.resize(size);
  }
  current_.rows[rows_used_++] = {row.key, static_cast<std::uint32_t>(row.input),
                                 static_cast<std::uint32_t>(size)};
  // A row that begins where the pending piece ends only lengthens it, so a run of adjacent rows
  // costs one memcpy.
  if (piece_size_ != 0 && row.bytes.data() == piece_ + piece_size_) {
    piece_size_ += size;
    return;
  }
  copy_piece();
  piece_ = row.bytes.data();
  piece_size_ = size;
}

void BarBuilder::copy_piece() {
  if (piece_size_ == 0) return;
  std::memcpy(current_.bytes.data() + bytes_used_, piece_, piece_size_);
  bytes_used_ += piece_size_;
  piece_size_ = 0;
}

// Rows already entered stay in the current block; only their bytes must be copied before the
// caller's memory goes away.
void BarBuilder::flush() { copy_piece(); }

// The block goes to the helper (built here when there is none); the next
// one is a free one, waited for while the helper is two blocks behind.
void BarBuilder::hand_over() {
  if (rows_used_ == 0) return;
  // Cut to what was filled, because build walks every entry of the block.
  current_.rows.resize(rows_used_);
  current_.bytes.resize(bytes_used_);
  rows_used_ = bytes_used_ = 0;
  if (!helper_.running()) {
    build(current_);
  } else {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty(); });
    full_.push_back(std::move(current_));
    current_ = std::move(free_.back());
    free_.pop_back();
    lock.unlock();
    changed_.notify_all();
  }
  // Back to full size, since on_take writes by index and checks room against bytes.size().
  current_.rows.resize(kBlockRows);
  current_.bytes.resize(std::max(current_.bytes.size(), kBlockBytes));
}

void BarBuilder::run() {
  while (true) {
    std::unique_lock lock(mutex_);
    // A stop ends the loop only once full_ is empty, so blocks queued before it are still built.
    changed_.wait(lock, [&] { return !full_.empty() || stop_; });
    if (full_.empty()) return;
    Block block = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    // Built without the lock, so that the merging thread can go on handing over blocks meanwhile.
    build(block);
    lock.lock();
    free_.push_back(std::move(block));
    lock.unlock();
    changed_.notify_all();
  }
}

// Waits for every block handed over to be built.
void BarBuilder::stop_helper() { helper_.stop(mutex_, stop_, changed_); }

void BarBuilder::build(const Block& block) {
  std::size_t at = 0;
  for (const Entry& row : block.rows) {
    add_row(row.input, minutes_of(row.key),
            std::string_view(block.bytes).substr(at, row.size - kLineEnd.size()));
    at += row.size;
  }
  bar_.settle();  // the block is reused
  write_lines();
}

auto BarBuilder::minutes_of(std::uint64_t key) -> Minutes { return key_minutes_(key); }

void BarBuilder::add_row(std::size_t input, Minutes instant, std::string_view text) {
  ++counts_.rows;
  if (steps_of_inputs_ != nullptr) steps_of_inputs_->add(input, instant);
  if (holding_ && instant < bar_.window().end && instant >= bar_.window().start) {
    // Only steps inside one bar are tallied: rows at 600, 605 and 660 in hourly windows add the
    // step 5, not the 55 that crosses into the next bar.
    steps_.add(instant - last_);
    bar_.add(text);
  } else {
    end_bar();
    bar_.begin(clock_.window_of(instant), text);
    holding_ = true;
  }
  last_ = instant;
}

void BarBuilder::end_bar() {
  if (!holding_) return;
  holding_ = false;
  // Judged by the step tallied up to this bar, not by the one finish reports.
  if (!bar_complete(hours_, bar_.window(), bar_.rows(), steps_.step())) {
    if (counts_.first_incomplete.size() < BarCounts::kListedIncomplete)
      counts_.first_incomplete.push_back(bar_.window().stamp);
    ++counts_.incomplete;
    if (complete_only_) return;
  }
  ++counts_.bars;
  if (!bar_.volume_valid()) ++counts_.volumes_not_numbers;
  bar_.append_line(lines_);
}

void BarBuilder::write_lines() {
  // After the first failed write nothing more is written, but the lines are still cleared and the
  // bars still counted.
  if (out_ != nullptr && !write_error_ && !lines_.empty()) write_error_ = out_->write(lines_);
  lines_.clear();
}

auto BarBuilder::finish() -> std::optional<MergeError> {
  copy_piece();
  hand_over();
  // Once the helper has stopped, this thread may touch its side: the last bar has no later row to
  // end it, so it is ended and written here.
  stop_helper();
  end_bar();
  write_lines();
  counts_.step = steps_.step();
  std::optional<MergeError> error = std::move(write_error_);
  // Moving from an optional leaves it engaged, hence the reset.
  write_error_.reset();
  out_ = nullptr;
  if (!error && check_) error = check_();
  return error;
}

}  // namespace talvorin::timeframe
