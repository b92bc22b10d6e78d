// See duplicate_rows.h.
#include "report/duplicate_rows.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

#include "report/row_masks.h"

namespace talvorin::report {

namespace {

// The end of the field of a row in output form that starts at `at`: past its
// closing quote when it is quoted, at the comma that ends it or the end.
auto field_end(std::string_view text, std::size_t at) -> std::size_t {
  if (at < text.size() && text[at] == '"') {
    for (++at; at < text.size(); ++at) {
      if (text[at] != '"') continue;
      if (at + 1 < text.size() && text[at + 1] == '"') {
        ++at;
      } else {
        ++at;
        break;
      }
    }
  }
  while (at < text.size() && text[at] != ',') ++at;
  return at;
}

}  // namespace

auto fields_after_time(std::string_view row_text) -> std::string_view {
  // A usual row: no quote, so its second comma ends the time.
  const std::size_t n = row_text.size();
  if (n >= kFewestMaskBytes && n <= kMostMaskBytes) {
    const ByteMasks m = masks_of(row_text.data(), n);
    if (m.quotes == 0) {
      std::uint64_t commas = m.commas;
      commas &= commas - 1;
      if (commas == 0) return {};
      return row_text.substr(std::size_t(std::countr_zero(commas)) + 1);
    }
  }
  const std::size_t date_end = field_end(row_text, 0);
  if (date_end == row_text.size()) return {};
  const std::size_t time_end = field_end(row_text, date_end + 1);
  if (time_end == row_text.size()) return {};
  return row_text.substr(time_end + 1);
}

auto split_row(std::string_view row_text) -> RowFields {
  return split_after_time(fields_after_time(row_text));
}

auto split_after_time(std::string_view text) -> RowFields {
  RowFields fields;
  std::size_t at = 0;
  // A usual row: no quote, so each comma ends a field.
  const std::size_t n = text.size();
  if (n >= kFewestMaskBytes && n <= kMostMaskBytes) {
    const ByteMasks m = masks_of(text.data(), n);
    if (m.quotes == 0) {
      std::uint64_t commas = m.commas;
      for (std::string_view& value : fields.values) {
        if (commas == 0) {
          value = text.substr(at);
          return fields;
        }
        const auto end = std::size_t(std::countr_zero(commas));
        commas &= commas - 1;
        value = text.substr(at, end - at);
        at = end + 1;
      }
      fields.has_rest = true;
      fields.rest = text.substr(at);
      return fields;
    }
  }
  for (std::string_view& value : fields.values) {
    const std::size_t end = field_end(text, at);
    value = text.substr(at, end - at);
    if (end == text.size()) return fields;
    at = end + 1;
  }
  fields.has_rest = true;
  fields.rest = text.substr(at);
  return fields;
}

auto compare_rows(const RowFields& kept, const RowFields& dropped,
                  const DecimalNumber& price_tolerance) -> DuplicateComparison {
  DuplicateComparison result;
  bool prices = false;
  bool volume = false;
  bool other = kept.has_rest != dropped.has_rest || kept.rest != dropped.rest;
  for (std::size_t i = 0; i < kept.values.size(); ++i) {
    // The same text is the same number, or the same text that is none.
    const bool same_text = kept.values[i] == dropped.values[i];
    const auto a = DecimalNumber::parse(kept.values[i]);
    std::optional<DecimalNumber> dropped_value;
    if (!same_text) dropped_value = DecimalNumber::parse(dropped.values[i]);
    const std::optional<DecimalNumber>& b = same_text ? a : dropped_value;
    if (!a || !b) {
      other = other || kept.values[i] != dropped.values[i];
    } else if (i == 4) {
      volume = *a != *b;
    } else {
      DecimalNumber diff = DecimalNumber::distance(*a, *b);
      prices = prices || diff > price_tolerance;
      if (!result.max_price_diff || diff > *result.max_price_diff)
        result.max_price_diff = std::move(diff);
    }
  }
  if (!prices && !volume && !other) {
    result.kind = DuplicateKind::equal;
    return result;
  }
  result.kind = DuplicateKind::conflicting;
  result.differs = prices ? Differs::prices : volume ? Differs::volume : Differs::other;
  return result;
}

namespace {

// Of fields after the time: where the volume starts (past the fourth comma)
// and ends (at the fifth, or the text's end); nothing for a text with a
// double quote or fewer than four commas.
struct VolumeField {
  std::size_t start = 0;
  std::size_t end = 0;
};

auto volume_field(std::string_view text) -> std::optional<VolumeField> {
  const std::size_t n = text.size();
  std::uint64_t commas = 0;
  if (n >= kFewestMaskBytes && n <= kMostMaskBytes) {
    const ByteMasks m = masks_of(text.data(), n);
    if (m.quotes != 0) return std::nullopt;
    commas = m.commas;
  } else {
    // A byte at a time; only the first 64 commas' places are wanted.
    for (std::size_t i = 0; i < n; ++i) {
      if (text[i] == '"') return std::nullopt;
      if (text[i] == ',' && i < 64) commas |= std::uint64_t{1} << i;
    }
    if (n > 64 && std::popcount(commas) < 5) return std::nullopt;
  }
  for (int i = 0; i < 4; ++i) {
    if (commas == 0) return std::nullopt;
    if (i < 3) commas &= commas - 1;
  }
  const auto start = std::size_t(std::countr_zero(commas)) + 1;
  commas &= commas - 1;
  return VolumeField{start, commas == 0 ? n : std::size_t(std::countr_zero(commas))};
}

}  // namespace

auto conflict_beside_equal_prices(std::string_view kept_after, std::string_view dropped_after)
    -> std::optional<bool> {
  const auto kept = volume_field(kept_after);
  const auto dropped = volume_field(dropped_after);
  // The four prices and the comma after them, the same bytes in both.
  if (!kept || !dropped || kept->start != dropped->start ||
      kept_after.substr(0, kept->start) != dropped_after.substr(0, dropped->start))
    return std::nullopt;
  // Fields 8 onward (from the comma before them), or none in both.
  if (kept_after.substr(kept->end) != dropped_after.substr(dropped->end)) return true;
  const std::string_view kept_volume = kept_after.substr(kept->start, kept->end - kept->start);
  const std::string_view dropped_volume =
      dropped_after.substr(dropped->start, dropped->end - dropped->start);
  if (kept_volume == dropped_volume) return false;
  // Whole numbers without a leading zero, as volumes mostly are, are one
  // number only when written alike.
  const auto plain_whole = [](std::string_view volume) {
    return !volume.empty() && (volume[0] != '0' || volume.size() == 1) &&
           std::ranges::all_of(volume, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (plain_whole(kept_volume) && plain_whole(dropped_volume)) return true;
  // Written otherwise, the volumes may still be one number ("100", "100.0").
  const auto a = DecimalNumber::parse(kept_volume);
  const auto b = DecimalNumber::parse(dropped_volume);
  return !a || !b || *a != *b;
}

}  // namespace talvorin::report
