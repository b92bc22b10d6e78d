// See timeframe_text.h.
#include "cli/timeframe_text.h"

#include <algorithm>
#include <map>

#include "cli/terminal_text.h"
#include "text/count_format.h"
#include "timeframe/timeframe.h"

namespace talvorin::cli {

namespace {

// Whether the inputs whose timeframe was found hold more than one.
auto differ(std::span<const report::Minutes> steps) -> bool {
  // Zero stands for "none seen yet", which is free because inputs without a timeframe are skipped.
  // Comparing with the latest value is enough, since the first mismatch returns: 60, 0, 60 gives
  // false, 60, 0, 1 true.
  report::Minutes seen = 0;
  for (const report::Minutes step : steps) {
    if (step == 0) continue;
    if (seen != 0 && step != seen) return true;
    seen = step;
  }
  return false;
}

}  // namespace

auto timeframes_text(std::span<const std::string> paths, std::span<const report::Minutes> steps)
    -> std::string {
  if (!differ(steps)) return {};
  std::string text;
  // Stops at the shorter span, so neither is read past its end.
  for (std::size_t i = 0; i < steps.size() && i < paths.size(); ++i) {
    if (steps[i] == 0) continue;
    text += escape_controls(paths[i]) + " holds " + timeframe::step_words(steps[i]) + " bars\n";
  }
  return text;
}

auto timeframe_warnings(std::span<const std::string> paths, std::span<const report::Minutes> steps)
    -> std::vector<std::string> {
  std::vector<std::string> lines;
  // Past this point at least two different timeframes are counted, so the map is not empty and
  // most can be dereferenced.
  if (!differ(steps)) return lines;
  // The timeframe most inputs hold (the finer of equally many): every other
  // input is told.
  std::map<report::Minutes, std::size_t> holding;
  for (const report::Minutes step : steps) {
    if (step != 0) ++holding[step];
  }
  // The map runs in ascending minutes and max_element keeps the first of equal counts, so one
  // input of 60 and one of 1 choose 1, and the 60-minute input is warned about.
  const auto most = std::ranges::max_element(
      holding, [](const auto& a, const auto& b) { return a.second < b.second; });
  for (std::size_t i = 0; i < steps.size() && i < paths.size(); ++i) {
    if (steps[i] == 0 || steps[i] == most->first) continue;
    lines.push_back("talvorin-merge: warning: " + escape_controls(paths[i]) + " holds " +
                    timeframe::step_words(steps[i]) + " bars, the other inputs " +
                    timeframe::step_words(most->first) + "; see --timeframe\n");
  }
  return lines;
}

auto bars_text(const timeframe::BarCounts& counts, std::string_view timeframe) -> std::string {
  // The view is copied into a string because operator+ may not take a string_view.
  std::string text = "Bars: " + format_count(counts.bars) + " of " + std::string(timeframe);
  if (counts.incomplete > 0) {
    // Either branch closes the parenthesis: "(3 incomplete, left out)" or "(3 incomplete)".
    text += " (" + format_count(counts.incomplete) + " incomplete" +
            (counts.incomplete_left_out ? ", left out)" : ")");
  }
  return text + "\n";
}

}  // namespace talvorin::cli
