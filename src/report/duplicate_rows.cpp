// See duplicate_rows.h.
#include "report/duplicate_rows.h"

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

auto conflict_beside_equal_prices(const RowFields& kept, const RowFields& dropped)
    -> std::optional<bool> {
  for (std::size_t i = 0; i < 4; ++i) {
    if (kept.values[i] != dropped.values[i]) return std::nullopt;
  }
  if (kept.has_rest != dropped.has_rest || kept.rest != dropped.rest) return true;
  const std::string_view kept_volume = kept.values[4];
  const std::string_view dropped_volume = dropped.values[4];
  if (kept_volume == dropped_volume) return false;
  // Written otherwise, the volumes may still be one number ("100", "100.0").
  const auto a = DecimalNumber::parse(kept_volume);
  const auto b = DecimalNumber::parse(dropped_volume);
  return !a || !b || *a != *b;
}

}  // namespace talvorin::report
