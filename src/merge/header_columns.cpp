// Header names to columns: each name cut into lowercase words of letters
// and digits, then matched by the rules in the header.
#include "merge/header_columns.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace talvorin {

namespace {

// Finds which field of a header record holds each candle column, or reports that the record is no
// header. columns_of_header walks the names once, cutting each with words_of and trying it as a
// time, then a price, then a volume. Positions gather in one CandleColumns whose entries start as
// kNone, and an entry once set is not replaced. The checks after the loop decide whether the time
// and all four prices were found.
constexpr std::size_t kTime = static_cast<std::size_t>(CandleColumn::time);
constexpr std::size_t kClock = static_cast<std::size_t>(CandleColumn::clock);
constexpr std::size_t kOpen = static_cast<std::size_t>(CandleColumn::open);
constexpr std::size_t kClose = static_cast<std::size_t>(CandleColumn::close);
constexpr std::size_t kVolume = static_cast<std::size_t>(CandleColumn::volume);

// A name's words: runs of ASCII letters and digits, lowercase.
auto words_of(std::string_view name) -> std::vector<std::string> {
  std::vector<std::string> words;
  bool in_word = false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) {
      in_word = false;
      continue;
    }
    // A word is added only at its first character, so doubled separators leave no empty words, and
    // a name such as "--" gives an empty list.
    if (!in_word) words.emplace_back();
    in_word = true;
    words.back().push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
  }
  return words;
}

// Glues the words without a gap, so "Trade Date", "trade_date" and "TradeDate" all compare as
// "tradedate".
auto joined(const std::vector<std::string>& words) -> std::string {
  std::string all;
  for (const std::string& word : words) all += word;
  return all;
}

auto has_word(const std::vector<std::string>& words, std::string_view word) -> bool {
  return std::ranges::find(words, word) != words.end();
}

constexpr std::array<std::string_view, 3> kDateNames = {"date", "day", "tradedate"};
constexpr std::array<std::string_view, 2> kClockNames = {"time", "hour"};
constexpr std::array<std::string_view, 6> kTimeNames = {"begin", "unix", "timestamp",
                                                        "ts",    "mts",  "opentimestamp"};
constexpr std::array<std::string_view, 4> kVolumeWords = {"volume", "vol", "tickvol", "tickvolume"};

auto in(std::string_view name, std::span<const std::string_view> names) -> bool {
  return std::ranges::find(names, name) != names.end();
}

// A name of a date, of a date and time, or of a time column.
auto names_time(const std::vector<std::string>& words) -> bool {
  if (words.empty()) return false;
  const std::string all = joined(words);
  // The ends_with test catches unspaced names such as "OpenTime", which is the single word
  // "opentime"; "Open Time" is already caught by its word "time".
  return in(all, kDateNames) || in(all, kTimeNames) || has_word(words, "time") ||
         has_word(words, "date") || has_word(words, "datetime") || all.ends_with("time") ||
         all.starts_with("date");
}

// Which price a name names, if it names one alone.
auto price_named(const std::vector<std::string>& words) -> std::optional<std::size_t> {
  // High and low are counted on from open, so the enum must keep open, high, low and close
  // adjacent in that order; the last loop of columns_of_header relies on it too.
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 8> kPriceWords = {{
      {"open", kOpen},
      {"high", kOpen + 1},
      {"low", kOpen + 2},
      {"close", kClose},
      {"o", kOpen},
      {"h", kOpen + 1},
      {"l", kOpen + 2},
      {"c", kClose},
  }};
  if (names_time(words)) return std::nullopt;
  std::optional<std::size_t> price;
  for (const std::string& word : words) {
    for (const auto& [name, column] : kPriceWords) {
      if (word != name) continue;
      // One letter only stands for a price as the whole name.
      if (name.size() == 1 && words.size() != 1) continue;
      // "High Low" names two different prices and so gives none, while a repeat of the same price
      // still counts.
      if (price && *price != column) return std::nullopt;
      price = column;
    }
  }
  return price;
}

auto names_volume(const std::vector<std::string>& words) -> bool {
  if (words.empty()) return false;
  // Only the first word is looked at here, so "Quote Volume" is not taken as the volume.
  if (in(words.front(), kVolumeWords)) return true;
  return words.size() >= 2 && (words[0] == "tick" || words[0] == "real") && words[1] == "volume";
}

}  // namespace

auto columns_of_header(std::span<const std::string_view> names) -> std::optional<CandleColumns> {
  if (names.size() > CandleColumns::kMostFields) return std::nullopt;
  CandleColumns columns;
  columns.mapped = true;
  columns.source = CandleColumns::Source::header;
  columns.at.fill(CandleColumns::kNone);
  std::uint8_t price_field = CandleColumns::kNone;  // "price", for a file with no close
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::vector<std::string> words = words_of(names[i]);
    const auto field = std::uint8_t(i);
    if (columns.at[kTime] == CandleColumns::kNone && names_time(words)) {
      columns.at[kTime] = field;
      // A date, then a time of day in the next field.
      if (i + 1 < names.size() && in(joined(words), kDateNames) &&
          in(joined(words_of(names[i + 1])), kClockNames)) {
        columns.at[kClock] = std::uint8_t(i + 1);
        // Steps over the clock field: with "<DATE>", "<TIME>", "<OPEN>" the time is field 0, the
        // clock field 1, and the loop goes on at 2.
        ++i;
      }
      continue;
    }
    if (const auto price = price_named(words)) {
      if (columns.at[*price] == CandleColumns::kNone) columns.at[*price] = field;
      continue;
    }
    if (joined(words) == "price" && price_field == CandleColumns::kNone) {
      price_field = field;
      continue;
    }
    if (columns.at[kVolume] == CandleColumns::kNone && names_volume(words))
      columns.at[kVolume] = field;
  }
  // Done after the loop so that a "Close" standing later than "Price" still wins. With neither,
  // the entry stays kNone and the check below rejects the record.
  if (columns.at[kClose] == CandleColumns::kNone) columns.at[kClose] = price_field;
  if (columns.at[kTime] == CandleColumns::kNone) return std::nullopt;
  // Only the prices are required here; a missing volume leaves its entry at kNone and the header
  // is still accepted.
  for (std::size_t i = kOpen; i <= kClose; ++i) {
    if (columns.at[i] == CandleColumns::kNone) return std::nullopt;
  }
  return columns;
}

}  // namespace talvorin
