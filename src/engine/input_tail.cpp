// See input_tail.h.
#include "engine/input_tail.h"

#include <algorithm>
#include <array>

namespace talvorin {

namespace {

auto is_line_end(char c) -> bool { return c == '\n' || c == '\r'; }

// The separator the line uses most of the usual ones; ',' when none.
auto separator_of(std::string_view line) -> char {
  constexpr std::array<char, 4> kSeparators = {',', ';', '\t', '|'};
  char best = ',';
  std::size_t most = 0;
  for (const char c : kSeparators) {
    const auto count = static_cast<std::size_t>(std::count(line.begin(), line.end(), c));
    // A tie keeps the earlier candidate, so "a,b;c" gives ','.
    if (count > most) {
      most = count;
      best = c;
    }
  }
  return best;
}

}  // namespace

void InputTail::keep(std::string_view bytes) {
  if (bytes.size() >= kKept) {
    kept_.assign(bytes.substr(bytes.size() - kKept));
    return;
  }
  kept_ += bytes;
  // The oldest bytes go first. A size of exactly kKept therefore means the start of the text may
  // be missing.
  if (kept_.size() > kKept) kept_.erase(0, kept_.size() - kKept);
}

auto InputTail::last_line_cut_short() const -> bool {
  const std::string_view text = kept_;
  if (text.empty() || is_line_end(text.back())) return false;
  const std::size_t last_end = text.find_last_of("\r\n");
  if (last_end == std::string_view::npos) return false;  // one line, or one too long to judge
  const std::string_view last = text.substr(last_end + 1);
  // Stripping every trailing line end steps over "\r\n" pairs and blank lines to the nearest line
  // with text.
  std::string_view before = text.substr(0, last_end);
  while (!before.empty() && is_line_end(before.back())) before.remove_suffix(1);
  const std::size_t before_start = before.find_last_of("\r\n");
  // With a full buffer this line may have lost its beginning, so its field count cannot be relied
  // on.
  if (before_start == std::string_view::npos && kept_.size() == kKept) return false;
  before = before.substr(before_start == std::string_view::npos ? 0 : before_start + 1);
  if (before.empty()) return false;
  // Taken from the complete line, since the last one may stop before its first separator.
  const char separator = separator_of(before);
  const auto fields = [&](std::string_view line) {
    return std::count(line.begin(), line.end(), separator) + 1;
  };
  const auto last_field = [&](std::string_view line) {
    const std::size_t at = line.rfind(separator);
    return at == std::string_view::npos ? line.size() : line.size() - at - 1;
  };
  // Differing counts decide alone: more fields than the line before is not cut short.
  if (fields(last) != fields(before)) return fields(last) < fields(before);
  // "1,2,10" after "1,2,10.55" compares 2 with 5 characters, giving true; equal lengths give
  // false.
  return last_field(last) < last_field(before);
}

}  // namespace talvorin
