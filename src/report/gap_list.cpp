// See gap_list.h.
#include "report/gap_list.h"

#include <utility>

namespace talvorin::report {

GapList::GapList(const SeriesTrack& series, Minutes step, MarketCalendar calendar,
                 std::vector<const SkippedRuns*> skipped)
    : series_(&series), step_(step), calendar_(std::move(calendar)), skipped_(std::move(skipped)) {
  if (step_ <= 0) return;
  GapMaker maker(step_, calendar_);
  series.for_each_break([&](const SeriesBreak& pair) {
    const Gap gap = maker.gap(pair);
    ++size_;
    if (gap.kind == GapKind::trading) ++trading_;
    open_bars_ += gap.open_bars;
    closed_bars_ += gap.closed_bars;
  });
}

GapList::Cursor::Cursor(const GapList& list)
    : maker_(list.step_, list.calendar_), runs_(list.skipped_) {
  if (list.series_ != nullptr && list.step_ > 0) breaks_.emplace(*list.series_);
  run_ = runs_.next();
}

// Records skipped after the last row before a gap and before the first after
// it lie in the gap; gaps and runs both come in time order.
auto GapList::Cursor::next() -> const Gap* {
  if (!breaks_) return nullptr;
  const auto pair = breaks_->next();
  if (!pair) return nullptr;
  gap_ = maker_.gap(*pair);
  while (run_ != nullptr && run_->after < pair->before) run_ = runs_.next();
  for (; run_ != nullptr && run_->after < gap_.end; run_ = runs_.next()) {
    if (gap_.skipped == 0) gap_.skip_reason = run_->first_reason;
    gap_.skipped += run_->count;
  }
  return &gap_;
}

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
