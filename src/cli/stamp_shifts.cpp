// See stamp_shifts.h.
#include "cli/stamp_shifts.h"

#include <algorithm>

#include "timeframe/first_look.h"
#include "timeframe/timeframe.h"

namespace talvorin::cli {

namespace {

// In minutes, 1440; a step of exactly one day is still accepted.
constexpr std::int64_t kLongestShift = std::int64_t{24} * 60;

}  // namespace

auto stamp_shifts(const CliArguments& args) -> StampShifts {
  StampShifts shifts;
  const std::vector<bool> close = inputs_stamped_at_close(args);
  // Returning here leaves minutes empty, which means no shifts, and no input is opened for a look.
  if (std::ranges::none_of(close, [](bool at_close) { return at_close; })) return shifts;
  const std::vector<InputLayout> layouts = input_layouts(args);
  // One entry for each input, so positions match the queue; inputs not stamped at close keep 0.
  shifts.minutes.assign(args.inputs.size(), 0);
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    if (!close[i]) continue;
    const std::string& path = args.inputs[i];
    const timeframe::FirstLook look = timeframe::first_look(path, layouts[i], args.calendar);
    // A file that cannot be opened is the merge's to tell.
    if (look.seen == timeframe::FirstLook::Seen::not_opened) continue;
    // Tested before the step, so such an input is refused for this reason whatever its step is.
    if (look.seen == timeframe::FirstLook::Seen::once_only) {
      shifts.refusal = path +
                       ": can be read only once, so its timeframe cannot be told before "
                       "the merge for --stamped-at close";
    } else if (look.step == 0) {
      shifts.refusal = path + ": too few rows to tell its timeframe for --stamped-at close";
    } else if (look.step > kLongestShift) {
      shifts.refusal = path + ": holds " + timeframe::step_words(look.step) +
                       " bars; --stamped-at close moves bars of a day at most";
    } else {
      // Negative, to move back: with hourly bars the shift is -60, and a bar stamped 10:00 stands
      // at 09:00.
      shifts.minutes[i] = -look.step;
      continue;
    }
    // Reached only after a refusal. Shifts of earlier inputs may already be set, so refusal has to
    // be checked before minutes is used.
    return shifts;
  }
  return shifts;
}

}  // namespace talvorin::cli
