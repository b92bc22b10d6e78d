// See skipped_runs.h.
#include "report/skipped_runs.h"

#include <algorithm>
#include <cstring>

namespace talvorin::report {

namespace {

// Keeps one input's runs of skipped records as byte records and gives them back in time order, for
// one input or merged over several. The newest run stays in last_, where its count can still grow,
// and store_last appends it once another run begins. For runs already in time order a Reader
// decodes the records through read_run and ends with last_; otherwise it loads and sorts them
// first. SkippedRunMerge holds a Reader per input and a heap of their next runs.
struct StoredRunHeader {
  Minutes after;
  std::uint64_t count;
  std::uint64_t reason_size;
};

// The run stored at `at` of `chunk` into `run`; the offset after it.
auto read_run(std::string_view chunk, std::size_t at, SkippedRun& run) -> std::size_t {
  StoredRunHeader header{};
  // Copied out rather than cast, since reasons of any length leave a header at any alignment.
  std::memcpy(&header, chunk.data() + at, sizeof header);
  run.after = header.after;
  run.count = header.count;
  run.first_reason.assign(chunk.substr(at + sizeof header, header.reason_size));
  return at + sizeof header + header.reason_size;
}

}  // namespace

void SkippedRuns::store_last() {
  const StoredRunHeader header{last_.after, last_.count, last_.first_reason.size()};
  std::string record(reinterpret_cast<const char*>(&header), sizeof header);
  record += last_.first_reason;
  // Header and reason go in as one record, so read_run finds both in one chunk.
  stored_.append(record);
}

void SkippedRuns::clear() {
  stored_.clear();
  last_ = {};
  runs_ = 0;
  sorted_ = true;
}

void SkippedRuns::sort() {
  if (sorted_) return;
  std::vector<SkippedRun> runs;
  {
    // The reader refers to this object's own stored runs and last_, so the runs are copied out
    // before clear.
    Reader reader(*this);
    while (const SkippedRun* run = reader.next()) runs.push_back(*run);
  }
  clear();
  for (SkippedRun& run : runs) {
    if (runs_ > 0) store_last();
    last_ = std::move(run);
    ++runs_;
  }
}

SkippedRuns::Reader::Reader(const SkippedRuns& runs) : runs_(runs), stored_(runs.stored_) {
  if (runs.sorted_) return;
  // Out of time order (an input whose rows are): all of its runs, sorted.
  sorted_.reserve(runs.runs_);
  while (const auto chunk = stored_.next()) {
    for (std::size_t at = 0; at < chunk->size();) {
      sorted_.emplace_back();
      at = read_run(*chunk, at, sorted_.back());
    }
  }
  if (runs.runs_ > 0) sorted_.push_back(runs.last_);
  // Stable, so runs after the same time keep file order: times 5, 3, 5 come out as 3, the first 5,
  // the second 5.
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const SkippedRun& a, const SkippedRun& b) { return a.after < b.after; });
}

auto SkippedRuns::Reader::next() -> const SkippedRun* {
  if (!runs_.sorted_) return next_sorted_ < sorted_.size() ? &sorted_[next_sorted_++] : nullptr;
  while (at_ >= chunk_.size()) {
    const auto chunk = stored_.next();
    if (!chunk) {
      // With no runs at all, last_ is only a blank value and is not given.
      if (last_done_ || runs_.runs_ == 0) return nullptr;
      last_done_ = true;
      return &runs_.last_;
    }
    chunk_ = *chunk;
    at_ = 0;
  }
  at_ = read_run(chunk_, at_, run_);
  return &run_;
}

namespace {

// The heap's order: the earliest time on top, then the first input.
auto later(const std::pair<const SkippedRun*, std::size_t>& a,
           const std::pair<const SkippedRun*, std::size_t>& b) -> bool {
  if (a.first->after != b.first->after) return a.first->after > b.first->after;
  return a.second > b.second;
}

}  // namespace

SkippedRunMerge::SkippedRunMerge(const std::vector<const SkippedRuns*>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    readers_.push_back(std::make_unique<SkippedRuns::Reader>(*inputs[i]));
    if (const SkippedRun* run = readers_.back()->next()) heads_.emplace_back(run, i);
  }
  std::make_heap(heads_.begin(), heads_.end(), later);
}

auto SkippedRunMerge::next() -> const SkippedRun* {
  // The reader of the run given last moves on only now, because its next() may overwrite that run
  // while the caller still uses it.
  if (taken_ != SIZE_MAX) {
    if (const SkippedRun* run = readers_[taken_]->next()) {
      heads_.emplace_back(run, taken_);
      std::push_heap(heads_.begin(), heads_.end(), later);
    }
    taken_ = SIZE_MAX;
  }
  if (heads_.empty()) return nullptr;
  std::pop_heap(heads_.begin(), heads_.end(), later);
  const auto [run, input] = heads_.back();
  heads_.pop_back();
  taken_ = input;
  return run;
}

}  // namespace talvorin::report
