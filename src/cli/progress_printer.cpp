// See progress_printer.h.
#include "cli/progress_printer.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <system_error>

#include "cli/terminal_text.h"
#include "text/count_format.h"

namespace talvorin::cli {

namespace {

// How long the rate looks back, and how long it needs before it is shown.
constexpr auto kRateWindow = std::chrono::seconds(5);
constexpr auto kRateMinimum = std::chrono::milliseconds(500);

auto stage_name(ProgressStage stage) -> const char* {
  switch (stage) {
    case ProgressStage::reading: return "reading";
    case ProgressStage::sorting_runs: return "sorting runs";
    case ProgressStage::merging: return "merging sorted runs";
    case ProgressStage::writing: return "writing the output";
    case ProgressStage::reports: return "writing the reports";
  }
  return "";
}

// "0:07", "12:34", "1:02:03".
auto duration_text(std::uint64_t seconds) -> std::string {
  std::array<char, 32> text{};
  const std::uint64_t hours = seconds / 3600;
  if (hours > 0) {
    std::snprintf(text.data(), text.size(), "%" PRIu64 ":%02u:%02u", hours,
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  } else {
    std::snprintf(text.data(), text.size(), "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  }
  return text.data();
}

}  // namespace

auto byte_size_text(std::uint64_t bytes) -> std::string {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  constexpr std::array<const char*, 5> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Rounded as printed: 1023.96 KiB is shown as 1.0 MiB, not 1024.0 KiB.
  while (value >= 1023.95 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits.at(unit));
  return text.data();
}

auto progress_line(const ProgressState& state) -> std::string {
  std::string line = stage_name(state.stage);
  // Past the reading, the bytes say nothing more.
  if (state.stage != ProgressStage::reading && state.stage != ProgressStage::sorting_runs)
    return line;
  line += ": ";
  line += byte_size_text(state.read);
  const bool known = state.total != 0 && state.read <= state.total;
  if (known) {
    line += " of " + byte_size_text(state.total) + " (" +
            std::to_string(state.read * 100 / state.total) + "%)";
  }
  if (state.rate >= 1) {
    line += ", " + byte_size_text(static_cast<std::uint64_t>(state.rate)) + "/s";
    if (known) {
      const double left = static_cast<double>(state.total - state.read) / state.rate;
      line += ", " + duration_text(static_cast<std::uint64_t>(std::llround(left))) + " left";
    }
  }
  return line;
}

void ProgressPrinter::on_stage(MergeStage stage) {
  switch (stage) {
    case MergeStage::reading: show_stage(ProgressStage::reading); break;
    case MergeStage::sorting_runs: show_stage(ProgressStage::sorting_runs); break;
    case MergeStage::merging: show_stage(ProgressStage::merging); break;
    case MergeStage::writing: show_stage(ProgressStage::writing); break;
  }
}

// A new stage is drawn at once (the first also starts the timer); the same
// stage again (the next group of inputs) waits for the timer.
void ProgressPrinter::show_stage(ProgressStage stage) {
  if (mode_ == ProgressMode::off) return;
  const std::lock_guard lock(mutex_);
  if (stop_ || (drawn_ && stage == stage_)) return;
  stage_ = stage;
  draw(Clock::now());
  if (!timer_.joinable()) {
    try {
      timer_ = std::thread([this] { tick(); });
    } catch (const std::system_error&) {
      // No thread: the stages are still drawn as they start.
    }
  }
}

void ProgressPrinter::tick() {
  const auto period = mode_ == ProgressMode::terminal ? std::chrono::milliseconds(100)
                                                      : std::chrono::milliseconds(1000);
  std::unique_lock lock(mutex_);
  auto next = Clock::now() + period;
  while (!changed_.wait_until(lock, next, [this] { return stop_; })) {
    draw(Clock::now());
    next += period;
  }
}

void ProgressPrinter::draw(Clock::time_point now) {
  ProgressState state;
  state.stage = stage_;
  state.read = read_.load(std::memory_order_relaxed);
  state.total = total_.load(std::memory_order_relaxed);
  // A merge that starts again reads from the start again.
  if (!samples_.empty() && state.read < samples_.back().second) samples_.clear();
  samples_.emplace_back(now, state.read);
  while (samples_.size() > 2 && now - samples_[1].first >= kRateWindow) samples_.pop_front();
  const auto span = now - samples_.front().first;
  if (span >= kRateMinimum) {
    state.rate = static_cast<double>(state.read - samples_.front().second) /
                 std::chrono::duration<double>(span).count();
  }
  std::string text = progress_line(state);
  if (mode_ == ProgressMode::terminal) {
    // A line wider than the terminal would wrap, and "\r" go back only to
    // its last part: cut to the width (the line is ASCII).
    winsize size{};
    if (::ioctl(::fileno(stream_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        text.size() >= size.ws_col)
      text.resize(size.ws_col - 1U);
    text = "\r" + text + "\x1b[K";
  } else {
    text += "\n";
  }
  // A failed write of the progress is no failure of the merge.
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressPrinter::finish() {
  if (mode_ == ProgressMode::off) return;
  {
    const std::lock_guard lock(mutex_);
    if (stop_) return;
    stop_ = true;
  }
  changed_.notify_all();
  if (timer_.joinable()) timer_.join();
  if (mode_ == ProgressMode::terminal && drawn_) {
    std::fputs("\r\x1b[K", stream_);
    std::fflush(stream_);
  }
}

auto ProgressPrinter::note_lines(std::span<const std::string> inputs) const -> std::string {
  std::string lines;
  for (const auto& [index, note] : notes_) {
    const std::string path = index < inputs.size() ? inputs[index] : std::string();
    lines += "talvorin-merge: warning: " + escape_controls(path) + ": " + note + "\n";
  }
  return lines;
}

auto ProgressPrinter::summary_text() const -> std::string {
  return "Rows loaded : " + format_count(summary_.loaded) + "\n" +
         "Duplicates  : " + format_count(summary_.dupes) + "\n" +
         "Final rows  : " + format_count(summary_.merged) + "\n";
}

}  // namespace talvorin::cli
