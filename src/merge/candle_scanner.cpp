// The candle file's bytes to accepted records: each block is validated as
// UTF-8 first and then split, so the splitter only ever sees validated bytes.
#include "merge/candle_scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "merge/candle_time.h"
#include "merge/export_profiles.h"

namespace talvorin {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// What the general way takes at once between two tries of the fast path: the
// rest of the line, or this much of a line without an LF.
constexpr std::size_t kGeneralPiece = std::size_t{64} << 10;

// Finding a layout: the first look takes this many bytes and records; when
// day and month are still alike, the look is repeated on twice the text up to
// the last size, over every record held.
constexpr std::size_t kFirstLook = std::size_t{16} << 10;
constexpr std::size_t kFirstRecords = 64;
constexpr std::size_t kLastLook = std::size_t{4} << 20;

// The bytes of `text` up to the end of field 2, for a record whose fields all
// stand in it without quotes.
auto time_columns_end(std::string_view text, std::span<const std::string_view> fields)
    -> std::size_t {
  return std::size_t(fields[1].data() + fields[1].size() - text.data());
}

// What follows them.
auto after(std::string_view text, std::size_t bytes) -> std::string_view {
  return {text.data() + bytes, text.size() - bytes};
}

// Why a record whose time a layout did not read is skipped.
auto skip_reason_of(LayoutReading::Status status) -> SkipReason {
  return status == LayoutReading::Status::off_minute ? SkipReason::off_minute
                                                     : SkipReason::bad_datetime;
}

}  // namespace

CandleScanner::CandleScanner(std::string_view path, CandleSink& sink, const InputLayout& layout)
    : path_(path), sink_(sink), splitter_(kMaxFieldChars) {
  columns_to_find_.given = layout.columns;
  if (layout.automatic) {
    detecting_ = true;
    next_look_ = kFirstLook;
    if (layout.profile) {
      // A profile's layout, its columns by position or by the header.
      profile_ = layout.profile;
      for (CandleLayout own : profile_layouts(*layout.profile)) {
        if (own.columns.mapped && !columns_to_find_.given) columns_to_find_.given = own.columns;
        own.columns = {};
        candidates_.push_back(own);
      }
    } else {
      const auto& all = detectable_layouts();
      candidates_.assign(all.begin(), all.end());
    }
  } else {
    CandleLayout given = layout.layout;
    if (layout.columns) given.columns = *layout.columns;
    if (given.columns.mapped && is_positional(given.columns)) given.columns = {};
    use_layout(given);
  }
}

void CandleScanner::use_layout(const CandleLayout& layout) {
  layout_ = layout;
  splitter_.set_separator(layout.separator);
  if (!layout.is_default()) layout_times_.emplace(layout);
  arranger_ = ColumnArranger(layout.columns);
  min_fields_ = layout.min_fields();
  sink_.on_layout(layout);
}

// Holds `text` back while the layout is not known, and looks for it once
// enough is held or the file has ended. Then the held text is split.
auto CandleScanner::hold(std::string_view text, bool complete) -> std::optional<MergeError> {
  held_text_.append(text);
  if (!complete && held_text_.size() < next_look_) return std::nullopt;
  const bool first = first_look_;
  first_look_ = false;
  LayoutDetection found =
      detect_layout(held_text_, complete, candidates_, first ? kFirstRecords : held_text_.size(),
                    columns_to_find_);
  // Past a preamble of more than the first records, every record held.
  if (first && found.layout && found.layout->none_found) {
    found = detect_layout(held_text_, complete, candidates_, held_text_.size(), columns_to_find_);
  }
  // Nothing read yet: a preamble or a long header may come first.
  if (found.layout && found.layout->none_found && !complete && held_text_.size() < kLastLook) {
    next_look_ = std::min(2 * held_text_.size(), kLastLook);
    return std::nullopt;
  }
  if (found.layout && profile_) {
    // A profile is its layout, whatever the records say.
    if (found.layout->none_found) {
      found.layout = profile_layout(*profile_);
      if (columns_to_find_.given) found.layout->columns = *columns_to_find_.given;
    }
    found.layout->profile = std::uint8_t(*profile_);
  }
  if (!found.layout) {
    if (!complete && held_text_.size() < kLastLook) {
      candidates_ = std::move(found.tied);
      next_look_ = std::min(2 * held_text_.size(), kLastLook);
      return std::nullopt;
    }
    std::string message(path_);
    message += ": cannot tell the layout from the first records, which read alike as ";
    for (std::size_t i = 0; i < found.tied.size(); ++i) {
      if (i != 0) message += i + 1 == found.tied.size() ? " and " : ", ";
      message += layout_name(found.tied[i]);
    }
    message += ": name it with --layout-of ";
    message += path_;
    message += "=LAYOUT";
    return MergeError{std::move(message)};
  }
  detecting_ = false;
  candidates_ = {};
  header_line_ = found.header_line;
  use_layout(*found.layout);
  const std::string held = std::move(held_text_);
  held_text_ = {};
  return split(held);
}

auto CandleScanner::feed(std::string_view bytes) -> std::optional<MergeError> {
  if (past_head_) return feed_text(bytes);
  // Collect the first three bytes until they are the mark or cannot be.
  while (!bytes.empty() && head_size_ < kByteOrderMark.size() &&
         bytes.front() == kByteOrderMark[head_size_]) {
    head_[head_size_++] = bytes.front();
    bytes.remove_prefix(1);
  }
  if (head_size_ == kByteOrderMark.size()) {
    past_head_ = true;
    text_start_ = text_offset_ = kByteOrderMark.size();
    utf8_ = Utf8Validator(text_start_);
    return feed_text(bytes);
  }
  if (bytes.empty()) return std::nullopt;
  past_head_ = true;
  if (auto error = feed_text({head_.data(), head_size_})) return error;
  return feed_text(bytes);
}

auto CandleScanner::finish() -> std::optional<MergeError> {
  // A file of only the first one or two bytes of a mark holds nothing.
  if (!past_head_) {
    if (detecting_) return hold({}, true);
    return std::nullopt;
  }
  if (const auto fault = utf8_.finish()) return utf8_error(*fault);
  if (detecting_) {
    if (auto error = hold({}, true)) return error;
  }
  if (splitter_.finish() == SplitStatus::record) accept_record();
  return std::nullopt;
}

// Fixed-form lines at a line start go the fast way, the rest line by line the
// general way, which alone keeps state between lines (a record left open, a
// character cut off, a CR that an LF may follow).
auto CandleScanner::feed_text(std::string_view text) -> std::optional<MergeError> {
  // The fast path splits at commas only, and needs the layout found.
  if (!fixed_form_lines_ || detecting_ || layout_.separator != ',') return feed_general(text);
  while (!text.empty()) {
    if (held_size_ == 0 && splitter_.at_line_start()) {
      const std::size_t used = take_fixed_form_lines(text);
      text.remove_prefix(used);
      if (text.empty()) break;
    }
    const std::size_t window = std::min(text.size(), kGeneralPiece);
    const void* lf = std::memchr(text.data(), '\n', window);
    const std::size_t piece =
        lf != nullptr ? std::size_t(static_cast<const char*>(lf) - text.data()) + 1 : window;
    if (auto error = feed_general(text.substr(0, piece))) return error;
    text.remove_prefix(piece);
  }
  return std::nullopt;
}

// Hands over the fixed-form lines at the front of `text` that make rows, as the
// general way would; returns the bytes they took. They are ASCII and whole
// lines, so the validator and the splitter only move past them.
auto CandleScanner::take_fixed_form_lines(std::string_view text) -> std::size_t {
  const bool as_rows = sink_.takes_fixed_form_rows();
  const std::size_t used = !layout_times_ && as_rows           ? take_fixed_form_rows(text)
                           : layout_.columns.mapped && as_rows ? take_mapped_rows(text)
                                                               : take_fixed_form_records(text);
  if (used > 0) {
    text_offset_ += used;
    utf8_ = Utf8Validator(text_offset_);
    splitter_.pass_lines(used);
  }
  return used;
}

// The same lines as records, with their fields.
auto CandleScanner::take_fixed_form_records(std::string_view text) -> std::size_t {
  return talvorin::take_fixed_form_lines(
      text, kMaxFieldChars,
      [this, text](std::string_view line, std::span<const std::string_view> fields) {
        // A line that is not a row, or not on a whole minute, goes the
        // general way, which says why it is skipped.
        if (layout_.columns.mapped) {
          if (fields.size() < min_fields_) return false;
          arranger_.arrange(fields, arranged_);
          const std::optional<CandleTime> time = mapped_time();
          if (!time) return false;
          canonical_.build_plain(layout_, *time, arranged_, text.data() + text.size());
          sink_.on_row(
              CandleRecordView{*time, canonical_.fields(), canonical_.text(), line_++, {}, 0});
          return true;
        }
        if (layout_times_) {
          if (fields.size() < layout_.min_fields()) return false;
          const LayoutReading reading = layout_times_->read(fields);
          if (reading.status != LayoutReading::Status::ok) return false;
          hand_over_joined(reading.time, fields, line, line_++);
          return true;
        }
        if (fields.size() < kMinFields) return false;
        const auto datetime = fixed_times_.read(fields[0], fields[1]);
        if (!datetime) return false;
        const std::size_t time_bytes = time_columns_end(line, fields);
        sink_.on_row(
            CandleRecordView{*datetime, fields, line, line_, after(line, time_bytes), time_bytes});
        ++line_;
        return true;
      });
}

// `fields` arranged into arranged_, and their time (mapped_time).
auto CandleScanner::arranged_time(std::span<const std::string_view> fields)
    -> std::optional<CandleTime> {
  arranger_.arrange(fields, arranged_);
  return mapped_time();
}

// The time of a fixed-form line's mapped fields (arranged_), when it reads
// and is on the minute; the default time in the fast form is read as the
// fast path reads it, anything else by the layout's reader.
auto CandleScanner::mapped_time() -> std::optional<CandleTime> {
  if (layout_.default_time) return fixed_times_.read(arranged_[0], arranged_[1]);
  const LayoutReading reading = layout_times_->read(arranged_);
  if (reading.status != LayoutReading::Status::ok) return std::nullopt;
  return reading.time;
}

// Fixed-form lines of mapped columns as rows, many at once, each its
// canonical row (the records' way, one by one, is its reference).
auto CandleScanner::take_mapped_rows(std::string_view text) -> std::size_t {
  std::array<FixedFormRow, kFixedFormRowsAtOnce> rows;
  std::array<std::size_t, kFixedFormRowsAtOnce> starts;
  std::size_t count = 0;
  std::size_t filled = 0;  // bytes of mapped_rows_ in use
  std::uint64_t first_line = line_;
  const auto hand_over = [&] {
    // The texts stand in mapped_rows_ only once it has stopped growing.
    for (std::size_t i = 0; i < count; ++i) rows[i].text = mapped_rows_.data() + starts[i];
    if (count != 0)
      sink_.on_fixed_form_rows(std::span<const FixedFormRow>(rows.data(), count), first_line);
    first_line += count;
    count = 0;
    filled = 0;
  };
  const char* const readable_end = text.data() + text.size();
  const std::size_t used = talvorin::take_fixed_form_lines(
      text, kMaxFieldChars, [&](std::string_view line, std::span<const std::string_view> fields) {
        if (fields.size() < min_fields_) return false;
        // In the default layout the fields are read where they stand, not
        // arranged first.
        const std::span<const std::size_t> order = arranger_.order(fields.size());
        const bool ordered = layout_.default_time;
        const std::optional<CandleTime> time =
            ordered ? fixed_times_.read(fields[order[0]], fields[order[1]]) : arranged_time(fields);
        if (!time) return false;
        if (count == rows.size()) hand_over();
        const auto make_room = [&](std::size_t size) {
          if (mapped_rows_.size() < filled + size) mapped_rows_.resize(2 * (filled + size));
          return mapped_rows_.data() + filled;
        };
        char* out = make_room(line.size() + CanonicalRow::kOrderedSlack);
        std::size_t size =
            ordered ? canonical_.write_ordered(out, *time, fields, order, readable_end) : 0;
        if (size == 0) {
          if (ordered) arranger_.arrange(fields, arranged_);
          size = canonical_.prepare_plain(layout_, *time, arranged_);
          out = make_room(size + CanonicalRow::kPlainSlack);
          canonical_.write_plain(out, readable_end);
        }
        // Each row's CR LF after it, so that the sink takes the rows in one
        // piece (the slack holds them).
        out[size] = '\r';
        out[size + 1] = '\n';
        starts[count] = filled;
        filled += size + 2;
        rows[count++] = FixedFormRow{time->key(), nullptr, std::uint32_t(size)};
        ++line_;
        return true;
      });
  hand_over();
  return used;
}

// The same lines as rows, handed over many at once: only the date and time
// are cut out of each.
auto CandleScanner::take_fixed_form_rows(std::string_view text) -> std::size_t {
  std::array<FixedFormRow, kFixedFormRowsAtOnce> rows;
  std::size_t count = 0;
  std::uint64_t first_line = line_;
  const auto hand_over = [&] {
    if (count != 0)
      sink_.on_fixed_form_rows(std::span<const FixedFormRow>(rows.data(), count), first_line);
    first_line += count;
    count = 0;
  };
  const std::size_t used = talvorin::take_fixed_form_lines<FixedFormFields::time>(
      text, kMaxFieldChars,
      [&](std::string_view line, std::span<const std::string_view> fields,
          std::size_t field_count) {
        if (field_count < kMinFields) return false;
        const auto datetime = fixed_times_.read(fields[0], fields[1]);
        if (!datetime) return false;
        if (count == rows.size()) hand_over();
        rows[count++] = FixedFormRow{datetime->key(), line.data(), std::uint32_t(line.size())};
        ++line_;
        return true;
      });
  hand_over();
  return used;
}

// Validates `text` and splits what is valid of it, whole characters only:
// the first bytes of a character cut off by the block's end wait for the rest,
// so a fault in that character is found before the splitter counts it, and
// the same bytes give the same failure wherever the blocks end.
auto CandleScanner::feed_general(std::string_view text) -> std::optional<MergeError> {
  const auto fault = utf8_.feed(text);
  const std::uint64_t held_start = text_offset_ - held_size_;
  const std::uint64_t end = fault ? fault->offset : utf8_.complete_end();
  text_offset_ += text.size();
  const std::size_t from_held =
      static_cast<std::size_t>(std::min<std::uint64_t>(held_size_, end - held_start));
  const std::uint64_t text_start = held_start + held_size_;
  const std::size_t from_text =
      end > text_start
          ? static_cast<std::size_t>(std::min<std::uint64_t>(end - text_start, text.size()))
          : 0;
  if (from_held > 0) {
    if (auto error = split({held_.data(), from_held})) return error;
  }
  if (auto error = split(text.substr(0, from_text))) return error;
  if (fault) return utf8_error(*fault);
  // What is left is one incomplete character: at most three bytes.
  std::array<char, 4> rest{};
  std::size_t rest_size = 0;
  for (std::size_t i = from_held; i < held_size_; ++i) rest[rest_size++] = held_[i];
  for (std::size_t i = from_text; i < text.size(); ++i) rest[rest_size++] = text[i];
  held_ = rest;
  held_size_ = rest_size;
  return std::nullopt;
}

auto CandleScanner::split(std::string_view text) -> std::optional<MergeError> {
  // While the layout is being found, only as much is held as the next look
  // needs: the rest is split where it stands once the layout is known.
  while (detecting_ && !text.empty()) {
    const std::size_t take = std::min(text.size(), next_look_ - held_text_.size());
    if (auto error = hold(text.substr(0, take), false)) return error;
    text.remove_prefix(take);
  }
  while (true) {
    switch (splitter_.split(text)) {
      case SplitStatus::no_record: return std::nullopt;
      case SplitStatus::record: accept_record(); break;
      case SplitStatus::field_too_long: return field_error();
    }
  }
}

// Hands the record over when it has enough fields and a timestamp, and tells
// the sink why otherwise. The next record starts after this one's line end
// and the line ends inside its quoted fields.
void CandleScanner::accept_record() {
  const std::uint64_t line = line_;
  line_ += 1 + splitter_.line_ends_inside();
  const auto fields = splitter_.fields();
  if (layout_.columns.mapped) return accept_mapped(fields, line);
  if (layout_times_) return accept_in_layout(fields, line);
  if (fields.size() < kMinFields) {
    if (!fields.empty()) skip(SkippedRecord{line, SkipReason::too_few_fields, fields});
    return;
  }
  const auto datetime = times_.parse(fields[0], fields[1]);
  if (!datetime) {
    skip(SkippedRecord{line, SkipReason::bad_datetime, fields});
    return;
  }
  if (splitter_.had_quote()) {
    sink_.on_row(CandleRecordView{*datetime, fields, {}, line, {}, 0});
    return;
  }
  const std::string_view joined = splitter_.joined();
  const std::size_t time_bytes = time_columns_end(joined, fields);
  sink_.on_row(
      CandleRecordView{*datetime, fields, joined, line, after(joined, time_bytes), time_bytes});
}

// The same in a layout other than the default: the row goes on canonical.
void CandleScanner::accept_in_layout(std::span<const std::string_view> fields, std::uint64_t line) {
  if (fields.size() < layout_.min_fields()) {
    if (!fields.empty()) {
      skip(SkippedRecord{line, SkipReason::too_few_fields, fields, &layout_});
    }
    return;
  }
  const LayoutReading reading = layout_times_->read(fields);
  if (reading.status != LayoutReading::Status::ok) {
    skip(SkippedRecord{line, skip_reason_of(reading.status), fields, &layout_});
    return;
  }
  // Comma-separated fields without quotes need none in the output either.
  if (layout_.separator == ',' && !splitter_.had_quote())
    return hand_over_joined(reading.time, fields, splitter_.joined(), line);
  canonical_.build(layout_, reading.time, fields);
  sink_.on_row(CandleRecordView{reading.time, canonical_.fields(), canonical_.text(), line, {}, 0});
}

// The same for a record whose columns are mapped: its fields put in canonical
// order first, the others after them.
void CandleScanner::accept_mapped(std::span<const std::string_view> fields, std::uint64_t line) {
  if (fields.size() < layout_.min_fields()) {
    if (!fields.empty()) {
      skip(SkippedRecord{line, SkipReason::too_few_fields, fields, &layout_});
    }
    return;
  }
  arranger_.arrange(fields, arranged_);
  const LayoutReading reading = layout_times_->read(arranged_);
  if (reading.status != LayoutReading::Status::ok) {
    skip(SkippedRecord{line, skip_reason_of(reading.status), fields, &layout_});
    return;
  }
  canonical_.build(layout_, reading.time, arranged_);
  sink_.on_row(CandleRecordView{reading.time, canonical_.fields(), canonical_.text(), line, {}, 0});
}

void CandleScanner::skip(SkippedRecord record) {
  record.looked_past = record.line <= header_line_;
  sink_.on_skipped(record);
}

// A comma-separated record in another layout, without quotes: the time
// written anew, the rest handed on where it stands.
void CandleScanner::hand_over_joined(const CandleTime& time,
                                     std::span<const std::string_view> fields,
                                     std::string_view joined, std::uint64_t line) {
  canonical_.build_joined(layout_, time, fields, joined);
  sink_.on_row(CandleRecordView{
      time, canonical_.fields(), {}, line, canonical_.rest(), canonical_.time_bytes()});
}

// Where the fault stands: every byte before it has been split, so it is on
// the line of the record open (counted from that record's first byte: a
// record's quoted line ends aside, its own line), or starts a line.
auto CandleScanner::utf8_error(const Utf8Fault& fault) const -> MergeError {
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", unsigned(fault.byte));
  const std::uint64_t line_start =
      splitter_.in_record() ? text_start_ + splitter_.record_offset() : fault.offset;
  std::string message(path_);
  message += ": line " + std::to_string(line_) + ", column " +
             std::to_string(fault.offset - std::min(line_start, fault.offset) + 1);
  message += ": invalid UTF-8 byte ";
  message += byte;
  message += " at offset " + std::to_string(fault.offset) + " (";
  message += describe(fault.problem);
  message += ")";
  if (const std::string hint = encoding_hint(fault); !hint.empty()) message += "; " + hint;
  MergeError error{std::move(message)};
  error.encoding_hint = hinted_encoding(fault);
  return error;
}

auto CandleScanner::field_error() const -> MergeError {
  std::string message(path_);
  message += ": field at offset " + std::to_string(text_start_ + splitter_.fault_offset()) +
             " is longer than the limit of " + std::to_string(kMaxFieldChars) + " characters";
  return MergeError{std::move(message)};
}

}  // namespace talvorin
