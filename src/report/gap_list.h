// The gaps of a merge's output, as the reports read them: one at a time, in
// time order, each with the records skipped in it, made afresh from the
// output's breaks on every pass, so that no list of them is ever held. Their
// counts are known at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "report/gaps.h"
#include "report/market_calendar.h"
#include "report/skipped_runs.h"

namespace talvorin::report {

class GapList {
 public:
  GapList() = default;
  // The gaps of `series` (which must outlive the list, as must `shown`) at
  // `step`, days counted on `shown` when given (GapMaker), with the records
  // of `skipped` in them.
  GapList(const SeriesTrack& series, Minutes step, MarketCalendar calendar,
          std::vector<const SkippedRuns*> skipped, const TimeZone* shown = nullptr);

  [[nodiscard]] auto size() const -> std::size_t { return size_; }
  [[nodiscard]] auto empty() const -> bool { return size_ == 0; }
  // Gaps in trading time and closed ones; every gap's open and closed bars.
  [[nodiscard]] auto trading() const -> std::uint64_t { return trading_; }
  [[nodiscard]] auto closed() const -> std::uint64_t { return size_ - trading_; }
  [[nodiscard]] auto open_bars() const -> std::uint64_t { return open_bars_; }
  [[nodiscard]] auto closed_bars() const -> std::uint64_t { return closed_bars_; }

  // The gaps one at a time.
  class Cursor {
   public:
    explicit Cursor(const GapList& list);
    // The next gap, valid until the next call; null after the last.
    auto next() -> const Gap*;

   private:
    std::optional<SeriesTrack::BreakReader> breaks_;
    GapMaker maker_;
    SkippedRunMerge runs_;
    const SkippedRun* run_ = nullptr;
    // The runs the last gap counted, which the next may count too when its
    // first bar, a day on the clock, comes earlier than a day after its break.
    std::vector<SkippedRun> counted_;
    Minutes step_;
    Gap gap_{};
  };

  class Iterator {
   public:
    using value_type = Gap;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    explicit Iterator(const GapList& list)
        : cursor_(std::make_shared<Cursor>(list)), gap_(cursor_->next()) {}
    auto operator*() const -> const Gap& { return *gap_; }
    auto operator->() const -> const Gap* { return gap_; }
    auto operator++() -> Iterator& {
      gap_ = cursor_->next();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend auto operator==(const Iterator& a, const Iterator& b) -> bool {
      return a.gap_ == b.gap_;
    }

   private:
    std::shared_ptr<Cursor> cursor_;
    const Gap* gap_ = nullptr;
  };
  [[nodiscard]] auto begin() const -> Iterator { return Iterator(*this); }
  [[nodiscard]] static auto end() -> Iterator { return {}; }
  // Gap `i`: read on from the last one asked for when it lies after it,
  // else from the first; for tests, which ask for them in order.
  auto operator[](std::size_t i) const -> Gap;

 private:
  const SeriesTrack* series_ = nullptr;
  Minutes step_ = 0;
  MarketCalendar calendar_;
  const TimeZone* shown_ = nullptr;
  std::vector<const SkippedRuns*> skipped_;
  std::size_t size_ = 0;
  std::uint64_t trading_ = 0;
  std::uint64_t open_bars_ = 0;
  std::uint64_t closed_bars_ = 0;
  mutable std::shared_ptr<Cursor> asked_;  // at the gap asked for last
  mutable const GapList* asked_of_ = nullptr;  // the list it reads: not a copy's
  mutable std::size_t asked_index_ = 0;
  mutable const Gap* asked_gap_ = nullptr;
};

}  // namespace talvorin::report
