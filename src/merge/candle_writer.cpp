// The output form of a record; see candle_writer.h.
#include "merge/candle_writer.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "io/output_file.h"

namespace talvorin {

namespace {

// True when the field must stand between double quotes in the output.
auto needs_quotes(std::string_view field) -> bool {
  // A CR or LF forces quotes even when it stands alone, since a bare one would read as a line end.
  // Spaces and empty fields stay unquoted.
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

// "YYYY<date_mark>MM<date_mark>DD<join>HH:MM" into 16 bytes, for a year of
// four digits. Written without a loop or a call: this is on the path of
// every row shown on another clock or read in another layout, and of every
// conflicting row.
void write_time_text(char* text, const CandleTime& time, char date_mark, char join) {
  // Keeps only the last digit of its argument, so each place is reached by dividing first: for
  // 2024, 2024 / 10 is 202 and gives '2'. A negative value would give a character below '0', which
  // is why callers let only years 0 to 9999 through.
  const auto digit = [](int value) { return char('0' + value % 10); };
  const char date[11] = {digit(time.year / 1000),
                         digit(time.year / 100),
                         digit(time.year / 10),
                         digit(time.year),
                         date_mark,
                         digit(time.month / 10),
                         digit(time.month),
                         date_mark,
                         digit(time.day / 10),
                         digit(time.day),
                         join};
  std::memcpy(text, date, sizeof date);
  // The date and its join fill bytes 0 to 10, the clock text bytes 11 to 15. The index into the
  // table of 1440 texts is not checked, so the hour must be 0 to 23 and the minute 0 to 59: 23:59
  // gives 1439, the last entry.
  write_clock_text(text + sizeof date, std::size_t(time.hour) * 60 + std::size_t(time.minute));
}

}  // namespace

void append_candle_record(std::string& out, std::span<const std::string_view> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The comma goes before every field but the first, so an empty field still holds its place:
    // "a", "", "b" becomes a,,b.
    if (i != 0) out.push_back(',');
    const std::string_view field = fields[i];
    if (!needs_quotes(field)) {
      out.append(field);
      continue;
    }
    out.push_back('"');
    for (char c : field) {
      // A quote inside a quoted field is doubled, so a"b is written as "a""b".
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
}

void append_time_text(std::string& out, const CandleTime& time, char date_mark, char join) {
  // The 16-byte form has room for four year digits only. Here %04d is a minimum width, so year
  // 12024 comes out with all five digits and the text grows longer.
  if (time.year < 0 || time.year > 9999) {
    char text[48];
    const int size =
        std::snprintf(text, sizeof text, "%04d%c%02d%c%02d%c%02d:%02d", time.year, date_mark,
                      time.month, date_mark, time.day, join, time.hour, time.minute);
    out.append(text, std::size_t(size));
    return;
  }
  char text[16];
  write_time_text(text, time, date_mark, join);
  out.append(text, sizeof text);
}

auto write_canonical_time(char* out, const CandleTime& time) -> bool {
  if (time.year < 0 || time.year > 9999) return false;
  write_time_text(out, time, '.', ',');
  return true;
}

void append_canonical_time(std::string& out, const CandleTime& time) {
  append_time_text(out, time, '.', ',');
}

void append_canonical_record(std::string& out, const CandleTime& time,
                             std::span<const std::string_view> rest) {
  append_canonical_time(out, time);
  // With nothing to follow, the record ends at the minute, without a trailing comma.
  if (rest.empty()) return;
  out.push_back(',');
  append_candle_record(out, rest);
}

auto write_candle_file(const std::string& path, std::span<const std::vector<std::string>> rows)
    -> std::optional<MergeError> {
  try {
    OutputFile out;
    if (auto error = out.open(path)) return error;
    std::string record;
    std::vector<std::string_view> fields;
    for (const std::vector<std::string>& row : rows) {
      // The views point into the strings of `row`, which stay unchanged while the record is built.
      // `fields` and `record` live outside the loop so that their storage serves every row.
      fields.assign(row.begin(), row.end());
      record.clear();
      append_candle_record(record, fields);
      record.append("\r\n");
      if (auto error = out.write(record)) return error;
    }
    // Reached only when every row was written; an earlier error returns without committing.
    return out.commit();
  } catch (const std::bad_alloc&) {
    return MergeError::out_of_memory(path, "writing");
  }
}

}  // namespace talvorin
