// The profiles looked up by name and by header.
#include "merge/export_profiles.h"

#include <algorithm>

namespace talvorin {

namespace {

// Trims plain spaces only, not tabs, and folds case for A to Z only, so " Open " equals "open"
// while other bytes must match exactly.
auto same_name(std::string_view a, std::string_view b) -> bool {
  const auto trimmed = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  a = trimmed(a);
  b = trimmed(b);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The layout's reading of the time: the layout without its columns and marks.
auto time_form(CandleLayout layout) -> CandleLayout {
  // `layout` is a copy, so the caller's stays as it was. The fields reset here may differ between
  // two layouts that read the time alike; with them at fixed values, == compares only what is
  // left.
  layout.columns = {};
  layout.profile = CandleLayout::kNoProfile;
  layout.decimal_comma = false;
  layout.none_found = false;
  return layout;
}

// A layout of the profile, with the profile's columns when it gives them by
// position.
auto with_columns(std::size_t profile, std::string_view name) -> CandleLayout {
  const ExportProfile& row = kExportProfiles[profile];
  // A name the grammar does not accept falls back to a default CandleLayout rather than failing.
  CandleLayout layout = parse_layout(name).value_or(CandleLayout{});
  if (!row.columns.empty()) {
    if (const auto columns = parse_columns(row.columns).columns) {
      layout.columns = *columns;
      layout.columns.source = CandleColumns::Source::profile;
      // This replaces the whole value, the source set just above included. `columns` is still the
      // list as parsed, so its time fields can be read here.
      if (is_positional(layout.columns))
        layout.columns = positional_columns(columns->time_fields());
    }
  }
  // The index is kept in eight bits, so the table's row count must stay within what they hold.
  layout.profile = std::uint8_t(profile);
  return layout;
}

// Whether `name` is one of the spellings, joined by '|'.
auto any_spelling(std::string_view name, std::string_view spellings) -> bool {
  // Without a bar left, substr takes the whole remainder, which is tested before the loop gives
  // up. For "Datetime" against "Date|Datetime", "Date" fails, five characters are dropped, and
  // "Datetime" matches.
  for (std::size_t bar = spellings.find('|');; bar = spellings.find('|')) {
    if (same_name(name, spellings.substr(0, bar))) return true;
    if (bar == std::string_view::npos) return false;
    spellings.remove_prefix(bar + 1);
  }
}

}  // namespace

auto find_profile(std::string_view name) -> std::optional<std::size_t> {
  for (std::size_t i = 0; i < kExportProfiles.size(); ++i) {
    // The match is exact, case included, unlike the comparison of header names.
    if (kExportProfiles[i].name == name) return i;
  }
  return std::nullopt;
}

auto profile_layout(std::size_t profile) -> CandleLayout {
  // The list always holds at least the main layout, so front() has an element.
  return profile_layouts(profile).front();
}

auto profile_layouts(std::size_t profile) -> std::vector<CandleLayout> {
  const ExportProfile& row = kExportProfiles[profile];
  std::vector<CandleLayout> layouts = {with_columns(profile, row.layout)};
  if (!row.also.empty()) layouts.push_back(with_columns(profile, row.also));
  return layouts;
}

auto profile_of_header(std::span<const std::string_view> names, const CandleLayout& layout)
    -> std::optional<std::size_t> {
  std::optional<std::size_t> found;
  std::size_t found_names = 0;
  for (std::size_t i = 0; i < kExportProfiles.size(); ++i) {
    std::string_view header = kExportProfiles[i].header;
    // An empty header would pass the loop below without a single comparison and so match every
    // file.
    if (header.empty()) continue;
    std::size_t at = 0;
    bool begins = true;
    while (begins && !header.empty()) {
      const std::size_t comma = header.find(',');
      // A file with fewer names than the header fails here, while extra names after the header's
      // last are ignored.
      begins = at < names.size() && any_spelling(names[at], header.substr(0, comma));
      ++at;
      header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
    }
    if (!begins) continue;
    // The longest header that the names begin with: stooq's holds finam's.
    const std::vector<CandleLayout> own = profile_layouts(i);
    const bool reads_so = std::ranges::any_of(
        own, [&](const CandleLayout& form) { return time_form(form) == time_form(layout); });
    // `at` is now the number of header names matched. With <OPENINT> present, finam matches 9
    // names and stooq then replaces it with 10; without it, stooq fails at its tenth. On equal
    // counts the earlier row stays.
    if (reads_so && (!found || at > found_names)) {
      found = i;
      found_names = at;
    }
  }
  return found;
}

}  // namespace talvorin
