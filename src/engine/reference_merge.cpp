// See reference_merge.h.
#include "engine/reference_merge.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "merge/candle_layout.h"
#include "merge/candle_reader.h"
#include "merge/candle_writer.h"
#include "merge/layout_writer.h"

namespace talvorin {

namespace {

struct HeldRow {
  std::size_t input = 0;
  std::uint64_t line = 0;
  std::uint64_t key = 0;  // of its date and time, or with clocks of its instant
  std::string text;  // output form, no line end

  // The row as the merge tells it, its bytes in `bytes`.
  auto merge_row(std::string& bytes) const -> MergeRow {
    bytes.assign(text).append(kLineEnd);
    return {key, input, line, bytes};
  }
};

// One input's clock, each row's local time asked of the zone.
class ReferenceClock {
 public:
  // `output`: the output's clock when rows are shown on it, else null.
  // `shift`: minutes each instant is moved by; moved rows are shown anew.
  ReferenceClock(TimeZone zone, const TimeZone* output, ZoneMinutes shift)
      : zone_(std::move(zone)), output_(output), shift_(shift) {}

  // The row's instant; none when the clock skips its local time.
  auto place(const CandleTime& time, std::uint64_t line) -> std::optional<CandleTime> {
    const ZoneMinutes local = minutes_since_epoch(time);
    const LocalInstants at = zone_.instants_of(local);
    // The file's way: that of the first step between rows placed that
    // changes the time, this row's if none has yet; oldest first until then.
    int way = way_;
    if (way == 0 && last_local_ && *last_local_ != local) way = local > *last_local_ ? 1 : -1;
    bool second_pass = false;
    if (at.count == 2) {
      // The repeated hour's local times start where the later offset starts.
      const OffsetSpan later = zone_.span_at(at.second);
      const ZoneMinutes fold_start = later.from + later.offset;
      // The file has turned within this hour now or before (the last hour
      // it turned in is remembered): gone back in it when it runs oldest
      // first, forward when newest first. Oldest first, the rows are on the
      // second pass once turned; newest first, until turned.
      const bool newest_first = way < 0;
      if (last_local_ && (newest_first ? local > *last_local_ : local < *last_local_))
        turned_in_ = fold_start;
      const bool turned = turned_in_ == fold_start;
      second_pass = newest_first ? !turned : turned;
    }
    std::optional<CandleTime> instant = InputClock::place_by_reference(zone_, time, second_pass);
    if (instant && shift_ != 0) instant = time_from_minutes(minutes_since_epoch(*instant) + shift_);
    if (instant) {
      way_ = way;
      last_local_ = local;
      placed_.emplace_back(local, line);
    }
    return instant;
  }

  // Where the rows placed first took InputClock::kTurnSteps steps against
  // the file's way, one after another (steps of no time left out): the line
  // of the row before them, and whether the file ran newest first.
  [[nodiscard]] auto turn() const -> std::optional<std::pair<std::uint64_t, bool>> {
    int way = 0;
    int against = 0;
    std::uint64_t before = 0;
    for (std::size_t i = 1; i < placed_.size(); ++i) {
      if (placed_[i].first == placed_[i - 1].first) continue;
      const int step = placed_[i].first > placed_[i - 1].first ? 1 : -1;
      if (way == 0) {
        way = step;
      } else if (step == way) {
        against = 0;
      } else {
        if (against++ == 0) before = placed_[i - 1].second;
        if (against == InputClock::kTurnSteps) return std::pair(before, way < 0);
      }
    }
    return std::nullopt;
  }

  // Whether the instant and the time it is shown at (on the output's clock
  // when rewritten) both fall in years 1 to 9999.
  [[nodiscard]] auto in_years(const CandleTime& instant) const -> bool {
    const auto fits = [](const CandleTime& time) { return time.year >= 1 && time.year <= 9999; };
    return fits(instant) && (!rewrites() || fits(shown(instant)));
  }

  [[nodiscard]] auto rewrites() const -> bool { return output_ != nullptr || shift_ != 0; }
  // The instant on the output's clock (the input's, when it is the same).
  [[nodiscard]] auto shown(const CandleTime& instant) const -> CandleTime {
    const ZoneMinutes at = minutes_since_epoch(instant);
    return time_from_minutes(at + (output_ != nullptr ? *output_ : zone_).offset_at(at));
  }

 private:
  TimeZone zone_;
  const TimeZone* output_;
  ZoneMinutes shift_;
  std::optional<ZoneMinutes> last_local_;  // of the last row placed
  int way_ = 0;  // 1 oldest first, -1 newest first, 0 not known yet
  std::optional<ZoneMinutes> turned_in_;  // start of the repeated hour
  std::vector<std::pair<ZoneMinutes, std::uint64_t>> placed_;  // local times and lines
};

// A row written with another date and time: "YYYY.MM.DD,HH:MM", then the rest
// as read, or each field after the time in output form where the rest was not
// kept or the year has no four digits.
auto rewritten_text(const CandleRecordView& record, const CandleTime& time) -> std::string {
  std::string text;
  char time_text[InputClock::kShownSize];
  if (!record.rest.empty() && write_canonical_time(time_text, time)) {
    text.append(time_text, sizeof time_text);
    text.append(record.rest);
  } else {
    append_canonical_record(text, time, record.fields.subspan(2));
  }
  return text;
}

// Holds every accepted row of every input, in reading order, and passes the
// skipped records on to the audit.
class HeldRows final : public CandleSink {
 public:
  HeldRows(MergeAudit* audit, const MergeClocks* clocks, std::span<const std::int64_t> shifts)
      : audit_(audit), clocks_(clocks), shifts_(shifts) {}

  void start_input(std::size_t input) {
    input_ = input;
    records_ = 0;
    last_key_ = 0;
    start_told_ = false;
    set_clock(false);
  }
  // The audit hears that the input is read from its start as the streaming
  // merge tells it: a given layout is told before, one found after.
  void tell_start() {
    if (audit_ != nullptr && !start_told_) audit_->on_input_start(input_);
    start_told_ = true;
  }
  [[nodiscard]] auto records() const -> std::uint64_t { return records_; }
  // The audit hears where the input turned, if it did, as it is read to its end.
  void tell_turn() {
    if (audit_ == nullptr || !clock_) return;
    if (const auto turn = clock_->turn()) audit_->on_turn(input_, turn->first, turn->second);
  }

  void on_row(const CandleRecordView& record) override {
    ++records_;
    HeldRow row{input_, record.line, record.datetime.key(), {}};
    std::optional<CandleTime> instant;
    if (clock_) {
      instant = clock_->place(record.datetime, record.line);
      if (!instant) {
        tell_skipped(SkippedRecord{record.line, SkipReason::nonexistent_time, record.fields});
        return;
      }
      if (!clock_->in_years(*instant)) {
        tell_skipped(SkippedRecord{record.line, SkipReason::out_of_range, record.fields});
        return;
      }
      row.key = instant->key();
    }
    last_key_ = row.key;
    if (clock_ && clock_->rewrites()) {
      row.text = rewritten_text(record, clock_->shown(*instant));
    } else if (record.normal_text.empty()) {
      append_candle_record(row.text, record.fields);
    } else {
      row.text = record.normal_text;
    }
    rows.push_back(std::move(row));
  }

  void on_skipped(const SkippedRecord& record) override {
    ++records_;
    tell_skipped(record);
  }

  void on_layout(const CandleLayout& layout) override {
    if (audit_ != nullptr) audit_->on_layout(input_, layout);
    tell_start();
    set_clock(layout.writes_instants());
  }

  std::vector<HeldRow> rows;

 private:
  // A skipped record is placed after the input's last accepted row.
  void tell_skipped(SkippedRecord record) {
    if (audit_ == nullptr) return;
    record.after_key = last_key_;
    audit_->on_skipped(input_, record);
  }

  // The input's clock; epoch times are instants, on UTC. An input whose
  // rows are moved has one too.
  void set_clock(bool epoch_times) {
    const std::int64_t shift = input_ < shifts_.size() ? shifts_[input_] : 0;
    clock_.reset();
    if (clocks_ == nullptr && shift == 0) return;
    TimeZone zone = epoch_times || clocks_ == nullptr ? TimeZone() : clocks_->inputs.at(input_);
    const bool same = clocks_ == nullptr || zone.same_clock(clocks_->output);
    clock_.emplace(std::move(zone), same ? nullptr : &clocks_->output, shift);
  }

  MergeAudit* audit_;
  const MergeClocks* clocks_;
  std::span<const std::int64_t> shifts_;
  std::optional<ReferenceClock> clock_;
  std::size_t input_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t last_key_ = 0;  // of the input's last accepted row
  bool start_told_ = false;
};

// Each input's first keys, in file order (the rows are held so).
void note_first_keys(const std::vector<HeldRow>& rows, std::size_t inputs, FirstKeys& first) {
  first.inputs.assign(inputs, {});
  for (const HeldRow& row : rows) {
    std::vector<std::uint64_t>& keys = first.inputs[row.input];
    if (keys.size() < FirstKeys::kMost) keys.push_back(row.key);
  }
}

// The kept rows as they stand, or written anew in another form.
auto write_kept(const std::vector<const HeldRow*>& kept, const std::string& output,
                const OutputForm& form) -> std::optional<MergeError> {
  OutputFile out;
  if (auto error = out.open(output)) return error;
  if (!form.is_plain()) {
    LayoutWriter writer(form);
    std::string line = writer.header();
    for (const HeldRow* row : kept) {
      writer.append_by_reference(line, row->text, row->key);
      if (auto error = out.write(line)) return error;
      line.clear();
    }
    if (auto error = out.write(line)) return error;
    return out.commit();
  }
  for (const HeldRow* row : kept) {
    if (auto error = out.write(row->text)) return error;
    if (auto error = out.write("\r\n")) return error;
  }
  return out.commit();
}

auto merge(std::span<const std::string> inputs, const std::string& output, MergeObserver& observer,
           const MergeOptions& options, MergeSummary& summary) -> std::optional<MergeError> {
  observer.on_start();
  HeldRows held(options.audit, options.clocks, options.shifts);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    observer.on_file(i, inputs.size(), inputs[i]);
    held.start_input(i);
    std::uint64_t bytes_read = 0;
    try {
      InputFile file;
      if (auto error = file.open(inputs[i], options.dash_is_stdin)) return error;
      const InputLayout layout = i < options.layouts.size() ? options.layouts[i] : InputLayout{};
      if (layout.automatic) held.tell_start();
      if (auto error = read_candle_file(inputs[i], file, held, bytes_read, layout)) return error;
    } catch (const std::bad_alloc&) {
      return MergeError::out_of_memory(inputs[i], "reading");
    }
    held.tell_turn();
    if (options.audit != nullptr) options.audit->on_input_read(i, bytes_read, held.records());
  }
  std::vector<HeldRow>& rows = held.rows;
  if (options.first_keys != nullptr) note_first_keys(rows, inputs.size(), *options.first_keys);
  summary.loaded = rows.size();
  observer.on_loaded(summary.loaded);
  observer.on_phase(MergePhase::sorting);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const HeldRow& a, const HeldRow& b) { return a.key < b.key; });
  observer.on_phase(MergePhase::deduplicating);
  std::vector<const HeldRow*> kept;
  std::string row_bytes;
  std::string kept_bytes;
  for (const HeldRow& row : rows) {
    if (!kept.empty() && kept.back()->key == row.key) {
      if (options.audit != nullptr)
        options.audit->on_drop(row.merge_row(row_bytes), kept.back()->merge_row(kept_bytes));
      continue;
    }
    kept.push_back(&row);
    if (options.audit != nullptr) options.audit->on_take(row.merge_row(row_bytes));
  }
  summary.merged = kept.size();
  summary.dupes = summary.loaded - summary.merged;
  observer.on_counts(summary.dupes, summary.merged);
  observer.on_phase(MergePhase::writing);
  return write_kept(kept, output, options.output_form);
}

}  // namespace

auto run_reference_merge(std::span<const std::string> inputs, const std::string& output,
                         MergeObserver& observer, const MergeOptions& options)
    -> std::optional<MergeError> {
  MergeSummary summary;
  std::optional<MergeError> error;
  try {
    error = merge(inputs, output, observer, options, summary);
  } catch (const std::bad_alloc&) {
    error = MergeError::out_of_memory(output, "merging");
  }
  if (error) {
    observer.on_failed(*error);
  } else {
    observer.on_done(summary);
  }
  return error;
}

}  // namespace talvorin
