// See report_json.h. Keys keep the order in which they are written.
#include "report/report_json.h"

#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace talvorin::report {

namespace {

using Json = nlohmann::ordered_json;

auto time_or_null(const AuditCollector& audit, const SeriesTrack& times) -> std::pair<Json, Json> {
  if (times.empty()) return {nullptr, nullptr};
  return {audit.time_text(times.first()), audit.time_text(times.last())};
}

auto skip_json(const SkipTally& tally) -> Json {
  Json json = {{"count", tally.count}, {"first", nullptr}};
  if (tally.count > 0) {
    json["first"] = {
        {"line", tally.first_line}, {"text", tally.first_text}, {"reason", tally.first_reason}};
  }
  return json;
}

auto skipped_json(const InputAudit& input) -> Json {
  Json json = Json::object();
  for (std::size_t i = 0; i < kSkipReasons; ++i)
    json[kSkipReasonNames[i]] = skip_json(input.skipped[i]);
  return json;
}

auto row_checks_json(const InputAudit& input) -> Json {
  Json json = Json::object();
  for (std::size_t i = 0; i < kRowChecks; ++i) {
    const RowCheckTally& tally = input.rows.row_checks[i];
    Json lines = Json::array();
    for (std::size_t j = 0; j < tally.listed(); ++j) lines.push_back(tally.lines()[j]);
    json[kRowCheckNames[i]] = {{"count", tally.count()}, {"lines", std::move(lines)}};
  }
  return json;
}

auto input_json(const AuditCollector& audit, const InputAudit& input) -> Json {
  const auto [first, last] = time_or_null(audit, input.rows.times);
  return {
      {"path", input.path},
      {"layout", input.layout_found ? Json(input.layout) : Json(nullptr)},
      {"profile", input.profile.empty() ? Json(nullptr) : Json(input.profile)},
      {"columns", input.columns.empty() ? Json(nullptr) : Json(input.columns)},
      {"zone", input.zone},
      {"bytes", input.bytes},
      {"records", input.records},
      {"accepted", input.accepted()},
      {"skipped", skipped_json(input)},
      {"first", first},
      {"last", last},
      {"written", input.rows.kept},
      {"dropped", input.rows.dropped},
      {"suggested_shift_minutes",
       input.rows.suggested_shift ? Json(*input.rows.suggested_shift) : Json(nullptr)},
      {"row_checks", row_checks_json(input)},
  };
}

// max_price_diff is written from the decimal's own text, which no double
// holds exactly (1.57994, or near 10^19): the document holds it as a string,
// whose quotes with_exact_numbers takes off once it is written.
constexpr std::string_view kExactKey = R"("max_price_diff": ")";

auto exact_number(const DecimalNumber& number) -> Json {
  std::string text = number.text();
  // Always with a point, so that readers take every one as a float, as before.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

auto exact_number_or_null(const std::optional<DecimalNumber>& number) -> Json {
  if (!number) return nullptr;
  return exact_number(*number);
}

// `dumped` with the quotes off the string values of max_price_diff. Outside
// strings, a quote starts one; a string that starts with kExactKey is that
// key, since a quote within a string is written escaped.
auto with_exact_numbers(const std::string& dumped) -> std::string {
  std::string out;
  out.reserve(dumped.size());
  std::size_t copied = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const char c = dumped[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      if (dumped.compare(i, kExactKey.size(), kExactKey) != 0) {
        in_string = true;
        continue;
      }
      // The value: a sign, digits and a point, nothing escaped.
      const std::size_t value = i + kExactKey.size();
      const std::size_t end = dumped.find('"', value);
      out.append(dumped, copied, value - 1 - copied);
      out.append(dumped, value, end - value);
      copied = end + 1;
      i = end;
    }
  }
  out.append(dumped, copied);
  return out;
}

auto conflict_json(const AuditCollector& audit, const Conflict& conflict) -> Json {
  const std::vector<InputAudit>& inputs = audit.inputs();
  return {
      {"time", audit.time_text(conflict.time)},
      {"kept", {{"path", inputs[conflict.kept_input].path}, {"line", conflict.kept_line}}},
      {"dropped", {{"path", inputs[conflict.dropped_input].path}, {"line", conflict.dropped_line}}},
      {"differs", kDiffersNames[static_cast<std::size_t>(conflict.differs)]},
      {"max_price_diff", exact_number_or_null(conflict.max_price_diff)},
  };
}

// `counts` by DuplicateKind, into `json` by name.
void add_kinds(Json& json, const std::array<std::uint64_t, 3>& counts) {
  for (std::size_t i = 0; i < kDuplicateKindNames.size(); ++i)
    json[kDuplicateKindNames[i]] = counts[i];
}

auto pair_json(const DuplicatePair& pair, const std::vector<InputAudit>& inputs) -> Json {
  Json json = {{"kept", inputs[pair.kept_input].path},
               {"dropped", inputs[pair.dropped_input].path}};
  add_kinds(json, pair.counts);
  json["max_price_diff"] = exact_number(pair.max_price_diff);
  return json;
}

auto duplicates_json(const MergeFacts& facts) -> Json {
  const AuditCollector& audit = facts.audit;
  Json differs = Json::object();
  for (std::size_t i = 0; i < kDiffersNames.size(); ++i)
    differs[kDiffersNames[i]] = audit.differs()[i];
  Json pairs = Json::array();
  for (const DuplicatePair& pair : audit.pairs()) pairs.push_back(pair_json(pair, audit.inputs()));
  Json conflicts = Json::array();
  for (const Conflict& conflict : audit.conflicts())
    conflicts.push_back(conflict_json(audit, conflict));
  Json json = {{"dropped", facts.summary.dupes}};
  add_kinds(json, {audit.identical(), audit.equal(), audit.conflicting()});
  json["differs"] = std::move(differs);
  json["price_tolerance"] = audit.price_tolerance().to_double();
  json["pairs"] = std::move(pairs);
  json["conflicts"] = std::move(conflicts);
  return json;
}

// The gaps but their list, which gap_list_json writes in its place.
auto gaps_json(const MergeFacts& facts) -> Json {
  const GapList& gaps = facts.gaps;
  const auto& shown = facts.audit.output_zone();
  return {
      {"step_minutes", facts.step == 0 ? Json(nullptr) : Json(facts.step)},
      {"calendar", calendar_name(facts.calendar.kind)},
      {"zone", shown ? shown->zone().name() : facts.calendar.zone.name()},
      {"trading", {{"count", gaps.trading()}, {"missing_bars", gaps.open_bars()}}},
      {"closed", {{"count", gaps.closed()}, {"missing_bars", gaps.closed_bars()}}},
      {"list", Json::array()},
  };
}

// What --timeframe did: the bars written and those the calendar's open time
// holds more source bars for.
auto timeframe_json(const TimeframeFacts& tf) -> Json {
  Json first = Json::array();
  for (const Minutes stamp : tf.first_incomplete) first.push_back(iso_text(stamp));
  return {
      {"timeframe", tf.name},
      {"session_start", tf.session_start},
      {"bars", tf.bars},
      {"incomplete",
       {{"count", tf.incomplete},
        {"left_out", tf.incomplete_left_out},
        {"first", std::move(first)}}},
      {"volumes_not_numbers", tf.volumes_not_numbers},
  };
}

// Text as the whole document's dump writes it: quoted and escaped, bytes
// that are not UTF-8 as U+FFFD.
auto json_string(const std::string& text) -> std::string {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One gap as an element of the list, indented as the whole document's dump
// would indent it there (the list's elements at six spaces).
void append_gap(std::string& out, const AuditCollector& audit, const Gap& gap) {
  const std::string number_end = ",\n        \"";
  out += "      {\n        \"start\": \"" + audit.time_text(gap.start) +
         "\",\n        \"end\": \"" + audit.time_text(gap.end) +
         "\",\n        \"missing_bars\": " + std::to_string(gap.missing) + number_end +
         "open_bars\": " + std::to_string(gap.open_bars) + number_end +
         "closed_bars\": " + std::to_string(gap.closed_bars) + number_end +
         "kind\": " + (gap.kind == GapKind::trading ? "\"trading\"" : "\"closed\"") + number_end +
         "skipped\": ";
  if (gap.skipped > 0) {
    out += "{\n          \"count\": " + std::to_string(gap.skipped) +
           ",\n          \"first_reason\": " + json_string(gap.skip_reason) + "\n        }";
  } else {
    out += "null";
  }
  out += "\n      }";
}

// What the report's text goes through: pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

auto spill_read_error() -> MergeError {
  const char* tmpdir = std::getenv("TMPDIR");
  return MergeError{std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                    ": cannot read back the reports' temporary file"};
}

auto write_report(const MergeFacts& facts, const TimeframeReport& timeframes, const TextSink& sink)
    -> std::optional<MergeError> {
  const AuditCollector& audit = facts.audit;
  std::string text;
  {
    // The document but the gaps' list, gone before the list is made: its
    // memory is free again, and no tree is left to take apart should memory
    // run out (taking one apart asks for memory too).
    Json inputs = Json::array();
    for (const InputAudit& input : audit.inputs()) inputs.push_back(input_json(audit, input));
    // Each input's timeframe, in minutes; null where none was found.
    for (std::size_t i = 0; i < timeframes.input_timeframes.size() && i < inputs.size(); ++i) {
      const Minutes step = timeframes.input_timeframes[i];
      inputs[i]["timeframe"] = step == 0 ? Json(nullptr) : Json(step);
    }
    const auto [first, last] = time_or_null(audit, audit.output());
    Json report = {
        {"format", kReportFormat},
        {"inputs", std::move(inputs)},
        {"output",
         {{"path", facts.output_path},
          {"rows", facts.summary.merged},
          {"first", first},
          {"last", last}}},
        {"duplicates", duplicates_json(facts)},
        {"gaps", gaps_json(facts)},
    };
    if (timeframes.timeframe) report["timeframe"] = timeframe_json(*timeframes.timeframe);
    // Paths are bytes; one that is not UTF-8 is written with U+FFFD in its place.
    text = with_exact_numbers(report.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n";
  }
  // The gaps' list is written in the place of the empty one, a gap at a
  // time; no key after it is "list" and no string holds its unescaped quotes.
  constexpr std::string_view kEmptyList = "\"list\": []";
  const std::size_t list = text.rfind(kEmptyList);
  std::string tail = text.substr(list + kEmptyList.size() - 1);
  text.resize(list + kEmptyList.size() - 1);
  bool any = false;
  for (const Gap& gap : facts.gaps) {
    text += any ? ",\n" : "\n";
    any = true;
    append_gap(text, audit, gap);
    if (text.size() >= kPieceBytes) {
      if (auto error = sink(text)) return error;
      text.clear();
    }
  }
  if (any) text += "\n    ";
  text += tail;
  if (SpillStore::shared().read_failed()) return spill_read_error();
  return sink(text);
}

}  // namespace

auto write_report_json(const MergeFacts& facts, const TextSink& sink) -> std::optional<MergeError> {
  return write_report_json(facts, TimeframeReport{}, sink);
}

auto write_report_json(const MergeFacts& facts, const TimeframeReport& timeframes,
                       const TextSink& sink) -> std::optional<MergeError> {
  // The message is made before memory may have run out.
  MergeError out_of_memory = MergeError::out_of_memory(facts.output_path, "writing the report");
  try {
    return write_report(facts, timeframes, sink);
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  }
}

auto report_json(const MergeFacts& facts) -> std::string {
  return report_json(facts, TimeframeReport{});
}

auto report_json(const MergeFacts& facts, const TimeframeReport& timeframes) -> std::string {
  std::string text;
  const auto error = write_report_json(facts, timeframes, [&text](std::string_view piece) {
    text += piece;
    return std::optional<MergeError>();
  });
  return error ? std::string() : text;
}

}  // namespace talvorin::report
