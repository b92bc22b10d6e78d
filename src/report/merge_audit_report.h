// What talvorin-merge learns about a merge through the audit: per input its
// records, skipped records and rows; the output series; identical, equal and
// conflicting duplicates, in all and per pair of inputs. The reports (warnings, JSON, conflicts,
// coverage) are made from it once the merge has succeeded.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "clock/input_clock.h"
#include "engine/merge_audit.h"
#include "engine/merge_engine.h"
#include "engine/merge_row.h"
#include "report/clock_shift.h"
#include "report/conflicts_file.h"
#include "report/decimal_number.h"
#include "report/duplicate_rows.h"
#include "report/gap_list.h"
#include "report/gaps.h"
#include "report/minute_time.h"
#include "report/row_checks.h"
#include "report/skipped_runs.h"

namespace talvorin::report {

// The first record skipped for one reason, and how many were.
struct SkipTally {
  std::uint64_t count = 0;
  std::uint64_t first_line = 0;
  std::string first_text;  // its fields in output form, cut at 200 characters
  std::string first_reason;  // in words, e.g. date "2024-07-01" is not YYYY.MM.DD
};

// What an input's rows tell, heard on the merging thread: forgotten whole
// when the merge starts again.
struct InputRowsHeard {
  std::uint64_t kept = 0;  // rows it gave the output
  std::uint64_t dropped = 0;  // rows dropped as duplicates of an earlier row
  // Its minutes shared with earlier inputs and those that conflict; the
  // shift by which it agrees with them far better, if any
  // (AuditCollector::suggest_shifts, after the merge; ClockShifts).
  std::uint64_t shared = 0;
  std::uint64_t shared_conflicting = 0;
  std::uint64_t shared_prices_differ = 0;  // of those conflicting, by their prices
  std::optional<Minutes> suggested_shift;
  // Its rows are heard as read (MergeAudit::on_streams): what follows is
  // worked out there, on the thread that parses it.
  bool streams = false;
  // Of its kept and dropped rows, in the order the merge takes them. On
  // cache lines of their own: heard as read, they are written on one core
  // while the merging thread writes the counts above on another.
  alignas(kCacheLine) SeriesTrack times;
  std::uint64_t rows_failing_checks = 0;
  RowCheckTallies row_checks;
};

// What an input's records tell, heard on the thread that parses it (kept
// when the merge starts again, forgotten when the input is read again), and
// what its rows tell.
struct InputAudit {
  std::string path;
  std::string zone = "UTC";  // the clock its rows are read on
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;  // accepted and skipped; empty lines are not records
  std::array<SkipTally, kSkipReasons> skipped;  // by SkipReason
  std::string layout = layout_name(CandleLayout{});  // the one it was read in
  bool layout_found = true;  // false: auto found none that reads its records
  std::string profile;  // the export profile it was read as, if any
  // Its columns (columns_name) when not by position, and whence: "header",
  // "given" or "profile"; and the header's own when its rows contradicted it.
  std::string columns;
  std::string columns_source;
  std::string header_columns;
  // The record a warning names: the first skipped one, or the first after
  // line 1 when line 1 looks like a header (its field 1 holds no digit), or
  // after the preamble and header that auto read past.
  std::uint64_t cited_skip_line = 0;
  std::string cited_skip_reason;
  bool header_skipped = false;  // the record cited is such a header
  std::uint64_t looked_past = 0;  // the records of that preamble and header
  SkippedRuns skipped_runs;  // the first kSkippedRuns
  // Read on a clock, its rows ran one way up to this line, then the other
  // (MergeAudit::on_turn); 0 when they did not.
  std::uint64_t turn_line = 0;
  bool newest_first = false;  // the way they ran up to it
  InputRowsHeard rows;

  [[nodiscard]] auto skipped_total() const -> std::uint64_t {
    std::uint64_t total = 0;
    for (const SkipTally& tally : skipped) total += tally.count;
    return total;
  }
  [[nodiscard]] auto accepted() const -> std::uint64_t { return records - skipped_total(); }
};

// One conflicting pair: same timestamp, fields after the time that differ
// beyond what counts as equal.
struct Conflict {
  Minutes time;
  std::size_t kept_input;
  std::uint64_t kept_line;
  std::size_t dropped_input;
  std::uint64_t dropped_line;
  Differs differs;
  std::optional<DecimalNumber> max_price_diff;
};

// The duplicates that one input's rows (dropped) made of another's (kept).
struct DuplicatePair {
  std::size_t kept_input = 0;
  std::size_t dropped_input = 0;
  std::array<std::uint64_t, 3> counts{};  // by DuplicateKind
  // The largest difference of prices that are numbers on both rows.
  DecimalNumber max_price_diff;
};

class AuditCollector final : public MergeAudit {
 public:
  static constexpr std::size_t kListedConflicts = 100;
  static constexpr std::size_t kConflictTicks = 100'000;
  static constexpr std::size_t kSkippedRuns = SkippedRuns::kMost;

  // `rows_wanted`: follow every kept and dropped row (for the report, the
  // conflicts and the coverage); without it only records are counted, and
  // with clocks (set_clocks) what the warnings on clocks need: the minutes
  // each input shares with earlier ones, the rows written around them, and
  // the rows written in an hour the output's clock repeats.
  AuditCollector(std::span<const std::string> inputs, bool rows_wanted);

  // Prices further apart than `tolerance` make a conflict; 0 by default.
  void set_price_tolerance(const DecimalNumber& tolerance) {
    price_tolerance_ = tolerance;
    shifts_.set_tolerance(tolerance);
  }

  // Every conflicting pair is written to `path` as CSV; the file appears only
  // through commit_conflicts. Fails when it cannot be started.
  [[nodiscard]] auto open_conflicts(const std::string& path) -> std::optional<MergeError>;
  // The merge orders rows by instant on these clocks: times are told in the
  // output's, and rows in an hour it repeats are counted.
  void set_clocks(const MergeClocks& clocks);
  // After the merge: for each input whose shared minutes mostly conflict, the
  // whole or half hour by which its rows would agree with the others' far
  // better (ClockShifts::suggest).
  void suggest_shifts();
  [[nodiscard]] auto commit_conflicts() -> std::optional<MergeError>;

  void on_input_start(std::size_t input) override;
  void on_skipped(std::size_t input, const SkippedRecord& record) override;
  void on_layout(std::size_t input, const CandleLayout& layout) override;
  void on_turn(std::size_t input, std::uint64_t line, bool newest_first) override;
  void on_input_read(std::size_t input, std::uint64_t bytes, std::uint64_t records) override;
  [[nodiscard]] auto wants_rows() const -> bool override { return rows_wanted_ || clocks_only_; }
  // The rows written are heard with the rows while shared minutes are
  // compared with those around them (ClockShifts).
  [[nodiscard]] auto hears_taken() const -> bool override {
    return rows_wanted_ || (clocks_only_ && (output_repeats_ || shifts_.wants_kept()));
  }
  void on_take(const MergeRow& row) override;
  void on_drop(const MergeRow& dropped, const MergeRow& kept) override;
  void on_restart() override;
  // The rows' own checks and each input's series are worked out as a
  // streaming input's rows are read.
  [[nodiscard]] auto hears_rows_read() const -> bool override { return rows_wanted_; }
  void on_streams(std::size_t input) override;
  void on_rows_read(std::size_t input, std::span<const MergeRow> rows) override;

  [[nodiscard]] auto inputs() const -> const std::vector<InputAudit>& { return inputs_; }
  [[nodiscard]] auto output() const -> const SeriesTrack& { return rows_.output; }
  [[nodiscard]] auto identical() const -> std::uint64_t { return rows_.kinds[0]; }
  [[nodiscard]] auto equal() const -> std::uint64_t { return rows_.kinds[1]; }
  [[nodiscard]] auto conflicting() const -> std::uint64_t { return rows_.kinds[2]; }
  // Rows kept at instants whose time the output's clock shows twice.
  [[nodiscard]] auto repeated_rows() const -> std::uint64_t { return rows_.repeated_rows; }
  [[nodiscard]] auto output_zone() const -> const std::optional<OffsetCache>& { return shown_; }
  // An instant's minutes on the output's clock (the instant itself without
  // zones), and as text, "2024-01-02T09:30": every report tells times so.
  [[nodiscard]] auto shown_minutes(Minutes instant) const -> Minutes;
  [[nodiscard]] auto time_text(Minutes instant) const -> std::string;
  // The conflicts by what differs.
  [[nodiscard]] auto differs() const -> const std::array<std::uint64_t, 3>& {
    return rows_.differs;
  }
  [[nodiscard]] auto price_tolerance() const -> DecimalNumber { return price_tolerance_; }
  // Every pair of inputs with duplicates, by kept input, then dropped input;
  // with clocks alone (rows not wanted), their conflicts only.
  [[nodiscard]] auto pairs() const -> std::vector<DuplicatePair>;
  // The first kListedConflicts conflicts, in output order.
  [[nodiscard]] auto conflicts() const -> const std::vector<Conflict>& { return rows_.conflicts; }
  // The times of the first kConflictTicks conflicts, for drawing.
  [[nodiscard]] auto conflict_times() const -> const std::vector<Minutes>& {
    return rows_.conflict_times;
  }

 private:
  // What the rows tell of the whole merge: forgotten whole when the merge
  // starts again.
  struct RowsHeard {
    SeriesTrack output;
    std::array<std::uint64_t, 3> kinds{};  // by DuplicateKind
    std::array<std::uint64_t, 3> differs{};  // by Differs
    std::map<std::pair<std::size_t, std::size_t>, DuplicatePair> pairs;
    DuplicatePair* last_pair = nullptr;  // runs of duplicates come from one pair
    // The row checks the last kept row failed, where they were made: not
    // for a streaming input's, which are made as read.
    unsigned kept_checks = 0;
    bool kept_checks_made = false;
    std::vector<Conflict> conflicts;
    std::vector<Minutes> conflict_times;
    std::uint64_t repeated_rows = 0;
  };

  auto minutes_of(std::uint64_t key) -> Minutes;
  void drop(const MergeRow& row, const MergeRow& kept);
  auto pair_of(std::size_t kept_input, std::size_t dropped_input) -> DuplicatePair&;
  void add_shared(std::size_t input, Minutes time, const RowFields& row, const RowFields& kept);
  void add_shared_only(const MergeRow& row, const MergeRow& kept);
  // A conflict of `input`'s row with the row kept from `kept_input`, counted
  // on clocks alone, by what `differs`: the pair's entry.
  auto count_shared_conflict(std::size_t kept_input, std::size_t input, Differs differs)
      -> DuplicatePair&;
  void count_checks(const MergeRow& row, unsigned checks);
  auto checks_of_kept(const MergeRow& kept) -> unsigned;

  std::vector<InputAudit> inputs_;
  bool rows_wanted_;
  bool clocks_only_ = false;  // rows heard only for the warnings on clocks
  bool output_repeats_ = false;  // the output's clock ever shows a time twice
  DecimalNumber price_tolerance_;
  RowsHeard rows_;
  ClockShifts shifts_;  // of the rows heard, forgotten with them
  std::optional<ConflictsFile> conflicts_file_;
  std::optional<MergeError> conflicts_error_;
  std::optional<OffsetCache> shown_;  // the output's clock, with zones
  mutable std::optional<OffsetCache> shown_text_;
  KeyMinutes key_minutes_;  // the merging thread's
};

// Why a record was skipped, in words, e.g. "3 fields, fewer than 7",
// date "2024-07-01" is not YYYY.MM.DD, or in another layout
// "2024-07-01 10:00:30" is not on a whole minute.
// A time the clock skips names the clock: time "03:30" does not exist in
// Europe/Athens (clocks go forward). A row shifted out of the four-digit
// years names the input's clock too.
auto skip_reason_text(const SkippedRecord& record, std::string_view zone = "UTC") -> std::string;

}  // namespace talvorin::report

namespace talvorin::report {

// Everything the reports of one finished merge are made from.
struct MergeFacts {
  const AuditCollector& audit;
  std::string output_path;
  MergeSummary summary;
  MarketCalendar calendar;
  Minutes step = 0;  // of the output series; 0 with fewer than two rows
  GapList gaps;  // of the output series
};

auto gather_facts(const AuditCollector& audit, const std::string& output_path,
                  const MergeSummary& summary, const MarketCalendar& calendar) -> MergeFacts;

}  // namespace talvorin::report
