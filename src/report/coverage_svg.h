// The --coverage picture of talvorin-merge: an SVG with one lane per input
// across the time axis (the spans it covers; its own gaps left empty), one
// lane for the output (gaps in trading time in the warning colour,
// closed-market gaps muted), conflicts as ticks above it, date labels, the
// file names and a title with the counts. Lanes shrink with the number of
// inputs down to a floor, below which the picture grows taller instead, with
// the dates repeated below the lanes; names are cut with an ellipsis to fit
// their column and every text stays inside the picture. Each input lane and
// the 200 largest gaps have a <title> for hovering, and a lane has about one
// mark a pixel column at most, so that a series with a gap every other bar
// still makes a small picture; an input whose every row was dropped is drawn
// hollow.
#pragma once

#include <string>

#include "report/merge_audit_report.h"

namespace talvorin::report {

auto coverage_svg(const MergeFacts& facts) -> std::string;

}  // namespace talvorin::report
