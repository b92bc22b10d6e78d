// The --conflicts file of talvorin-merge: one CSV line per conflicting
// duplicate, in fixed columns named by its header, so that any CSV reader
// takes it as it is (prices in columns of their own, fields 8 onward of each
// row as one field). A file name or field that a spreadsheet would run as a
// formula (starting with = + - @, a tab or a CR, and no number) is written
// with a leading ', inside the quotes if any. It is written through the
// output's own buffered, written-behind path, and appears at its path only
// when committed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/row_by_row_audit.h"
#include "io/merge_error.h"
#include "io/output_file.h"
#include "io/write_behind.h"
#include "report/duplicate_rows.h"

namespace talvorin::report {

inline constexpr std::string_view kConflictsHeader =
    "timestamp,kept_file,kept_line,dropped_file,dropped_line,differs,max_price_diff,"
    "kept_open,dropped_open,kept_high,dropped_high,kept_low,dropped_low,kept_close,"
    "dropped_close,kept_volume,dropped_volume,kept_rest,dropped_rest\r\n";

class ConflictsFile {
 public:
  // `inputs` names the files by queue position.
  explicit ConflictsFile(std::span<const std::string> inputs);
  ConflictsFile(const ConflictsFile&) = delete;
  auto operator=(const ConflictsFile&) -> ConflictsFile& = delete;

  // Starts the file for `path` and writes the header.
  [[nodiscard]] auto open(const std::string& path) -> std::optional<MergeError>;

  // Forgets every line written so far and writes the header again.
  [[nodiscard]] auto start_over() -> std::optional<MergeError>;

  void write(const AuditRow& kept, const RowFields& kept_fields, const AuditRow& dropped,
             const RowFields& dropped_fields, const DuplicateComparison& comparison);

  // Puts the complete file in place; the first failure of any write.
  [[nodiscard]] auto commit() -> std::optional<MergeError>;

 private:
  // The timestamp's text, "YYYY-MM-DDTHH:MM", to line_.
  void append_time(const CandleTime& time);

  std::vector<std::string> names_;  // each input's path as a CSV field
  std::string line_;
  CandleTime day_;  // of the last timestamp written
  std::string day_text_;  // its text up to the hour
  std::optional<DecimalNumber> last_diff_;  // the last max_price_diff written
  std::string last_diff_text_;
  OutputFile file_;
  std::optional<WriteBehind> behind_;  // destroyed before file_
};

}  // namespace talvorin::report
