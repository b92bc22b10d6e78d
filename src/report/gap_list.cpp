// See gap_list.h.
#include "report/gap_list.h"

#include <utility>

namespace talvorin::report {

// Passes over the breaks once and keeps only the counts. A Cursor repeats the pass with the same
// step, calendar and clock, so that it meets the gaps counted here. A step of 0 or less leaves the
// list empty.
GapList::GapList(const SeriesTrack& series, Minutes step, MarketCalendar calendar,
                 std::vector<const SkippedRuns*> skipped, const TimeZone* shown)
    : series_(&series),
      step_(step),
      calendar_(std::move(calendar)),
      shown_(shown),
      skipped_(std::move(skipped)) {
  if (step_ <= 0) return;
  // Takes the member, as the parameter `calendar` has been moved from.
  GapMaker maker(step_, calendar_, shown_);
  series.for_each_break([&](const SeriesBreak& pair) {
    const auto gap = maker.gap(pair);
    if (!gap) return;
    ++size_;
    if (gap->kind == GapKind::trading) ++trading_;
    open_bars_ += gap->open_bars;
    closed_bars_ += gap->closed_bars;
  });
}

GapList::Cursor::Cursor(const GapList& list)
    : maker_(list.step_, list.calendar_, list.shown_), runs_(list.skipped_), step_(list.step_) {
  // Without a reader, as for a default-made list, next() returns null at once.
  if (list.series_ != nullptr && list.step_ > 0) breaks_.emplace(*list.series_);
  run_ = runs_.next();
}

// Records skipped after the last row before a gap and before the first after
// it lie in the gap, from a bar before its first on; gaps and runs both come
// in time order.
auto GapList::Cursor::next() -> const Gap* {
  if (!breaks_) return nullptr;
  std::optional<Gap> gap;
  while (!gap) {
    const auto pair = breaks_->next();
    if (!pair) return nullptr;
    gap = maker_.gap(*pair);
  }
  gap_ = std::move(*gap);
  const Minutes from = gap_.start - step_;
  const auto count = [this](const SkippedRun& run) {
    if (gap_.skipped == 0) gap_.skip_reason = run.first_reason;
    gap_.skipped += run.count;
  };
  std::vector<SkippedRun> counted;
  // runs_ has already moved past these, so they are tried again here; one outside this gap is
  // dropped.
  for (const SkippedRun& run : counted_) {
    if (run.after >= from && run.after < gap_.end) {
      count(run);
      counted.push_back(run);
    }
  }
  while (run_ != nullptr && run_->after < from) run_ = runs_.next();
  for (; run_ != nullptr && run_->after < gap_.end; run_ = runs_.next()) {
    count(*run_);
    counted.push_back(*run_);
  }
  counted_ = std::move(counted);
  return &gap_;
}

// `i` must be below size(). A copied list shares the cursor, so asked_of_ makes the copy start its
// own instead of moving the original's. Even this const call changes the remembered place.
auto GapList::operator[](std::size_t i) const -> Gap {
  if (asked_of_ != this || asked_gap_ == nullptr || i < asked_index_) {
    asked_ = std::make_shared<Cursor>(*this);
    asked_of_ = this;
    asked_gap_ = asked_->next();
    asked_index_ = 0;
  }
  for (; asked_index_ < i && asked_gap_ != nullptr; ++asked_index_) asked_gap_ = asked_->next();
  return *asked_gap_;
}

}  // namespace talvorin::report
