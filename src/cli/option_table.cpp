// See option_table.h. The rows, then what each one sets.
#include "cli/option_table.h"

#include <iterator>
#include <optional>

#include "cli/input_lists.h"
#include "clock/time_zone.h"
#include "engine/merge_engine.h"
#include "merge/layout_writer.h"
#include "timeframe/timeframe.h"

namespace talvorin::cli {

namespace {

// Where the help of every option begins, and how wide a help that is
// wrapped here may be: as wide as the widest line written out in the table.
constexpr std::size_t kHelpColumn = 24;
// Counts from kHelpColumn, so a wrapped line ends at column 24 + 49 = 73 at most, unless a single
// word is longer than that by itself.
constexpr std::size_t kHelpWidth = 49;

// `text` cut into lines of at most kHelpWidth at its spaces, '\n' between them.
auto wrapped(std::string_view text) -> std::string {
  // Greedy filling: words are taken one by one, and line_size follows the length of the line being
  // built, since lines holds all the earlier ones too.
  std::string lines;
  std::size_t line_size = 0;
  while (!text.empty()) {
    // Without a space left, find gives npos and the substr below takes all the rest as the last
    // word.
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The npos case is kept apart because npos + 1 wraps to 0: nothing would be removed and the
    // loop would never end.
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    // The extra 1 is the space before the word. After 44 characters a word of 4 still fits (44 + 1
    // + 4 = 49), while one of 5 starts a new line. The test on line_size lets a word longer than
    // the limit stand on its own line without an empty line before it.
    if (line_size > 0 && line_size + 1 + word.size() > kHelpWidth) {
      lines += '\n';
      line_size = 0;
    } else if (line_size > 0) {
      lines += ' ';
      ++line_size;
    }
    lines += word;
    line_size += word.size();
  }
  return lines;
}

using Parsed = ArgumentsBeingRead;

// "crlf or lf", from the table of line ends.
auto line_end_choices() -> std::string {
  std::string text;
  for (std::size_t i = 0; i < kLineEnds.size(); ++i) {
    // The separator goes before each name but the first, and " or " before the last: two names
    // give "a or b", three give "a, b or c".
    if (i != 0) text += i + 1 == kLineEnds.size() ? " or " : ", ";
    text += kLineEnds[i].name;
  }
  return text;
}

// Setters of the plain members, as Tk's tables name a member by its offset.
template <std::string CliArguments::*member>
void store(Parsed& read, const std::string& value) {
  read.parsed.*member = value;
}
// The value goes unread. The parameter is there so that every setter has one signature and the
// table can hold it, whether or not its option takes a value.
template <bool CliArguments::*member>
void turn_on(Parsed& read, const std::string& /*value*/) {
  read.parsed.*member = true;
}
// The action is a template argument rather than a captured value, so each action is a plain
// function of its own, with the signature of the other setters.
template <CliAction action>
void ask_for(Parsed& read, const std::string& /*value*/) {
  read.parsed.action = action;
}

// One template serves both --progress and --no-progress. turn_on would not do, as it can store
// only true.
template <bool on>
void set_progress(Parsed& read, const std::string& /*value*/) {
  read.parsed.progress = on;
}

// The flag belongs to the reading and not to the parsed arguments: it changes how later arguments
// are taken, and nothing in the merge's settings.
void end_options(Parsed& read, const std::string& /*value*/) { read.options_ended = true; }

// have_output is set whatever the value is, even an empty one, so whether the option was given
// need not be guessed from the path.
void set_output(Parsed& read, const std::string& value) {
  read.parsed.output = value;
  read.have_output = true;
}

// Like the other setters it returns nothing: a bad value is told through usage_error, and the
// member keeps what it held. Only the kind is replaced, not the whole calendar, so its other
// members, such as the holidays, are left alone.
void set_calendar(Parsed& read, const std::string& name) {
  if (const auto kind = report::parse_calendar(name)) {
    read.parsed.calendar.kind = *kind;
  } else {
    read.parsed.usage_error = "unknown calendar " + name + " (" + report::calendar_choices() + ")";
  }
}

// An empty zone would mean no zone at all: refused, as a value never given.
auto refuse_empty(Parsed& read, std::string_view option, std::string_view needs,
                  const std::string& value) -> bool {
  // The result reads as "refused": on true the error is already set and the caller must store
  // nothing.
  if (!value.empty()) return false;
  read.parsed.usage_error =
      "option " + std::string(option) + " needs " + std::string(needs) + ", not an empty value";
  return true;
}

// Only emptiness is checked at this point. The name is kept as text in the reading state, not
// resolved to a zone, so an unknown name raises no error here.
void set_zone(Parsed& read, const std::string& name) {
  if (!refuse_empty(read, "--zone", "a time zone", name)) read.zone = name;
}

void set_output_zone(Parsed& read, const std::string& name) {
  if (!refuse_empty(read, "--output-zone", "a time zone", name)) read.output_zone = name;
}

// Writes the same member as --zone, so the two options are two spellings of one setting and not
// two settings to be combined.
void set_utc_offset(Parsed& read, const std::string& offset) {
  if (refuse_empty(read, "--utc-offset", "an offset such as +03:00", offset)) return;
  // The parsed offset serves only as a check: the text itself is stored, in the form --zone
  // stores. Without the check, anything --zone takes would pass under this option too.
  if (parse_utc_offset(offset)) {
    read.zone = offset;
  } else {
    read.parsed.usage_error = "bad UTC offset " + offset + " (e.g. +03:00, -5, +0530)";
  }
}

// FILE=ZONE, split at the last '=': a zone holds none, a file name may.
void add_zone_of(Parsed& read, const std::string& value) {
  // With "a=b.csv=+03:00" the last '=' is at 7, which gives the file "a=b.csv" and the zone
  // "+03:00".
  const std::size_t equals = value.rfind('=');
  // Refuses a missing '=', an empty file name ("=UTC") and an empty zone ("a.csv="). The last is
  // tested here because this option does not go through refuse_empty.
  if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
    read.parsed.usage_error = "option --zone-of needs FILE=ZONE, not " + value;
    return;
  }
  // Pairs are appended in the order given. Two for the same file are both kept; nothing here
  // chooses between them.
  read.zone_of.emplace_back(value.substr(0, equals), value.substr(equals + 1));
}

// The budget is stored in bytes. Text that parse_size cannot read leaves the earlier budget in
// place and quotes the value in the error.
void set_memory_budget(Parsed& read, const std::string& size) {
  if (const auto bytes = parse_size(size)) {
    read.parsed.memory_budget = *bytes;
  } else {
    read.parsed.usage_error = "invalid memory size '" + size + "' (for example 256M or 1G)";
  }
}

void set_price_tolerance(Parsed& read, const std::string& text) {
  const auto tolerance = report::DecimalNumber::parse(text);
  // The tolerance is the greatest distance between two prices, so a negative one has no meaning
  // and is refused with the same message as text that is no number. Zero is accepted.
  if (tolerance && !tolerance->is_negative()) {
    read.parsed.price_tolerance = *tolerance;
  } else {
    read.parsed.usage_error = "invalid price tolerance '" + text + "' (for example 0.00005)";
  }
}

// FILE=VALUE of an option naming one input's VALUE, split at the last '=':
// the values hold none, a file name may. Nothing, and the usage error, when
// there is no '=' or no file.
auto file_and_value(Parsed& read, std::string_view option, std::string_view form,
                    const std::string& text) -> std::optional<std::pair<std::string, std::string>> {
  const std::size_t at = text.rfind('=');
  // Unlike add_zone_of, an empty value after the '=' passes: "a.csv=" gives "a.csv" and "".
  // Judging the value is left to the caller's own parser, which knows what it may be.
  if (at == std::string::npos || at == 0) {
    read.parsed.usage_error =
        "option " + std::string(option) + " needs " + std::string(form) + ", not '" + text + "'";
    return std::nullopt;
  }
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// Shared by --layout and --layout-of, so both word the error alike. When nothing comes back the
// usage error is already set, and the callers need only skip the storing.
auto layout_named(Parsed& read, const std::string& text) -> std::optional<InputLayout> {
  const auto layout = parse_input_layout(text);
  if (!layout) read.parsed.usage_error = "unknown layout '" + text + "' (see --help)";
  return layout;
}

void set_layout(Parsed& read, const std::string& text) {
  if (const auto layout = layout_named(read, text)) read.parsed.layout = *layout;
}

// Two steps can fail, each with its own error: the form FILE=LAYOUT, then the layout's name. The
// entry is added only after both, so layout_of never holds a half-read pair.
void add_layout_of(Parsed& read, const std::string& text) {
  const auto given = file_and_value(read, "--layout-of", "FILE=LAYOUT", text);
  if (!given) return;
  if (const auto layout = layout_named(read, given->second))
    read.parsed.layout_of.emplace_back(given->first, *layout);
}

// The option's name is passed in because both --columns and --columns-of come here, and the error
// has to say which list was wrong. The problem's wording comes from parse_columns.
auto columns_named(Parsed& read, std::string_view option, const std::string& list)
    -> std::optional<CandleColumns> {
  ParsedColumns parsed = parse_columns(list);
  if (!parsed.columns)
    read.parsed.usage_error =
        "option " + std::string(option) + ": " + parsed.problem + " in '" + list + "'";
  return parsed.columns;
}

void set_columns(Parsed& read, const std::string& list) {
  if (const auto columns = columns_named(read, "--columns", list)) read.parsed.columns = *columns;
}

// The file is split off first, so the error of a bad list quotes only the list and not the file
// name before it.
void add_columns_of(Parsed& read, const std::string& text) {
  const auto given = file_and_value(read, "--columns-of", "FILE=LIST", text);
  if (!given) return;
  if (const auto columns = columns_named(read, "--columns-of", given->second))
    read.parsed.columns_of.emplace_back(given->first, *columns);
}

// The paths of the list file `path` become inputs where the option stands.
template <ListSeparator separator>
void add_files_from(Parsed& read, const std::string& path) {
  // Derived from the separator, so the two instances differ only in how they split. The name
  // serves in the errors and as the mark left in list_from_stdin.
  const std::string option = separator == ListSeparator::nul ? "--files0-from" : "--files-from";
  if (refuse_empty(read, option, "a file name or -", path)) return;
  if (path == "-") {
    // Standard input can be read to its end only once, so a second list from it would find
    // nothing. This also catches the same option given twice with "-", as list_from_stdin keeps
    // the name of the first, whichever it was.
    if (!read.list_from_stdin.empty()) {
      read.parsed.usage_error =
          read.list_from_stdin + " - and " + option + " - cannot both read standard input";
      return;
    }
    read.list_from_stdin = option;
  }
  // Filled by read_input_list when it returns no bytes. A list that was read but cannot be split
  // tells its problem in list.error instead, and the message below picks the one that applies.
  std::string error;
  const auto bytes = read_input_list(path, error);
  SplitList list;
  // Split only when there are bytes. Otherwise list stays empty and without an error, which is why
  // the test below asks for the bytes first.
  if (bytes) list = split_input_list(*bytes, separator);
  if (!bytes || !list.error.empty()) {
    read.parsed.usage_error = option + " " + path + ": " + (bytes ? list.error : error);
    return;
  }
  // Reached only when the whole list was good, so a bad one adds none of its paths. Appending
  // right away keeps the order: "a.csv --files-from list b.csv", with x.csv and y.csv in the list,
  // queues a.csv, x.csv, y.csv, b.csv. The strings are moved, as list ends here.
  read.parsed.inputs.insert(read.parsed.inputs.end(), std::make_move_iterator(list.paths.begin()),
                            std::make_move_iterator(list.paths.end()));
}

// Uses parse_layout and not parse_input_layout, whose result may be automatic: an output needs one
// definite layout.
void set_output_layout(Parsed& read, const std::string& text) {
  const auto layout = parse_layout(text);
  // Three outcomes: a layout that can be written is stored, one that is known but can only be read
  // gets its own explanation, and an unknown name gets the general error.
  if (layout && can_write(*layout)) {
    read.parsed.output_form.layout = *layout;
  } else if (layout) {
    read.parsed.usage_error = "--output-layout cannot write " + text +
                              ": a date alone has no time of day for rows other than 00:00";
  } else {
    read.parsed.usage_error = "unknown layout '" + text + "' (see --help)";
  }
}

// turn_on cannot serve here: it takes a member of CliArguments itself, and header lies one level
// deeper, in output_form.
void set_header(Parsed& read, const std::string& /*value*/) {
  read.parsed.output_form.header = true;
}

void set_line_end(Parsed& read, const std::string& text) {
  if (const auto end = parse_line_end(text)) {
    read.parsed.output_form.line_end = *end;
  } else {
    // The choices come from kLineEnds through line_end_choices, as the help's do, so a line end
    // added to that table shows in both.
    read.parsed.usage_error = "unknown line end '" + text + "' (" + line_end_choices() + ")";
  }
}

// Shared by --encoding and --encoding-of. As with layout_named, an empty result means that the
// usage error is already set.
auto encoding_named(Parsed& read, const std::string& name) -> std::optional<TextEncoding> {
  const auto encoding = parse_encoding(name);
  if (!encoding) {
    read.parsed.usage_error = "unknown encoding '" + name + "' (" + encoding_choices() + ")";
  }
  return encoding;
}

void set_encoding(Parsed& read, const std::string& name) {
  if (const auto encoding = encoding_named(read, name)) read.parsed.encoding = *encoding;
}

// The encoding is looked up only once the FILE=ENC form holds, so a missing '=' is reported as
// such and not as an unknown encoding.
void add_encoding_of(Parsed& read, const std::string& text) {
  const auto given = file_and_value(read, "--encoding-of", "FILE=ENC", text);
  if (!given) return;
  if (const auto encoding = encoding_named(read, given->second))
    read.parsed.encoding_of.emplace_back(given->first, *encoding);
}

// The defaults, as the help states them, from where they are set.
auto default_memory() -> std::string { return size_name(MergeOptions::kDefaultMemoryBudget); }
auto default_tolerance() -> std::string { return report::DecimalNumber().text(); }
// The name of a default-constructed TimeZone, the same value MergeExtras::start falls back on for
// the bars when no clocks are given.
auto default_zone() -> std::string { return TimeZone().name(); }
auto default_layout() -> std::string { return layout_name(CandleLayout{}); }
auto default_line_end() -> std::string {
  // The enum's value is used as an index, so the rows of kLineEnds must stand in the order of the
  // enumerators; otherwise the help would name the wrong default.
  return std::string(kLineEnds[std::size_t(OutputForm{}.line_end)].name);
}

// Every calendar with its hours, the most closed first, the default marked:
// "fx (default; open ...), weekdays (...) or 24x7".
auto calendar_help() -> std::string {
  std::string text = "closed-market time for gaps: ";
  const std::size_t count = report::kCalendarNames.size();
  // Counts down with an unsigned index: the test comes before the decrement, so the body sees
  // count - 1 down to 0 and the loop ends without using a wrapped value.
  for (std::size_t i = count; i-- > 0;) {
    const report::CalendarName& calendar = report::kCalendarNames[i];
    // The first calendar written is the last in the table, and it gets no separator; index 0 is
    // written last and gets " or ".
    if (i + 1 < count) text += i == 0 ? " or " : ", ";
    text += calendar.name;
    const bool is_default = calendar.kind == report::MarketCalendar{}.kind;
    // A calendar that is neither the default nor has hours to state gets no parentheses at all,
    // rather than an empty pair.
    if (!is_default && calendar.hours.empty()) continue;
    text += " (";
    // The "; " is needed only when hours follow, so a default calendar without hours reads
    // "(default)".
    if (is_default) text += calendar.hours.empty() ? "default" : "default; ";
    text += calendar.hours;
    text += ")";
  }
  // Wrapped by code, unlike the help texts broken by hand in the table, because its length depends
  // on the names and hours in kCalendarNames.
  return wrapped(text);
}

// The timeframe options' setters.
void set_timeframe(Parsed& read, const std::string& name) {
  if (const auto tf = timeframe::parse_timeframe(name)) {
    read.parsed.timeframe = *tf;
  } else {
    read.parsed.usage_error = "unknown timeframe " + name + " (" + timeframe::timeframe_choices() +
                              ", or M1, M5, M15, M30, H1, H4, D1, W1, MN1)";
  }
}

// Stored whether or not --timeframe is given; MergeExtras::start reads it only when there is a
// timeframe to build bars for.
void set_session_start(Parsed& read, const std::string& text) {
  if (const auto start = timeframe::parse_time_of_day(text)) {
    read.parsed.session_start = *start;
  } else {
    read.parsed.usage_error = "invalid session start '" + text + "' (HH:MM, for example 09:30)";
  }
}

// --stamped-at's value: true for close; a usage error for another.
auto stamped_at_close(Parsed& read, const std::string& option, const std::string& when)
    -> std::optional<bool> {
  // Three results are possible: true for close, false for open, and nothing for any other word,
  // with the error set.
  if (when == "open" || when == "close") return when == "close";
  read.parsed.usage_error = "invalid " + option + " value '" + when + "' (open or close)";
  return std::nullopt;
}

void set_stamped_at(Parsed& read, const std::string& when) {
  // The condition asks whether a value came back, not whether it is true: for "open" the optional
  // holds false, and that has to be stored as well.
  if (const auto close = stamped_at_close(read, "--stamped-at", when))
    read.parsed.stamped_at_close = *close;
}

void add_stamped_at_of(Parsed& read, const std::string& text) {
  const auto given = file_and_value(read, "--stamped-at-of", "FILE=WHEN", text);
  if (!given) return;
  // As in set_stamped_at, presence is tested and not the value, so "a.csv=open" adds a pair
  // holding false.
  if (const auto close = stamped_at_close(read, "--stamped-at-of", given->second))
    read.parsed.stamped_at_of.emplace_back(given->first, *close);
}

// --zone and --utc-offset set one clock: either, once.
constexpr std::string_view kZoneGivenAs = "the zone (--zone or --utc-offset)";

// Rows are filled by position: long name, short name, the value's name in the help, what the value
// must be, the help, the setter, then whether it may repeat and what it sets. An option without a
// value leaves the third and fourth empty. Help lines are broken by hand, and nothing checks them
// against kHelpWidth. A help that begins with a line break is put below its option. The order of
// the rows is the order of the help.
auto build_table() -> std::vector<OptionSpec> {
  const std::string file = "a file name";
  return {
      {"--output", "-o", "OUTPUT", file,
       "the file to write; an existing file is replaced\n"
       "only once the new one is complete",
       set_output, false, "the output"},
      {"--files-from", "", "FILE", "a file name or -",
       "more inputs from FILE (- for standard input),\n"
       "one path a line (LF or CR LF; empty lines\n"
       "skipped), queued where the option stands among\n"
       "the FILEs (may repeat)",
       add_files_from<ListSeparator::line>, true},
      {"--files0-from", "", "FILE", "a file name or -",
       "the same, each path ended by a NUL byte, for\n"
       "names that hold line ends (may repeat)",
       add_files_from<ListSeparator::nul>, true},
      {"--check", "", "", "",
       "merge, summarize and warn as ever, but write no\n"
       "OUTPUT (so no -o): to see what files hold",
       turn_on<&CliArguments::check>},
      {"--quiet", "-q", "", "", "no summary and no warnings", turn_on<&CliArguments::quiet>},
      {"--progress", "", "", "",
       "show the progress on standard error even when it\n"
       "is no terminal (a line a second) or with -q",
       set_progress<true>},
      {"--no-progress", "", "", "", "show no progress, even on a terminal", set_progress<false>},
      {"--strict", "", "", "",
       "exit with 3 when any warning was given (also\n"
       "with -q), once the output is written",
       turn_on<&CliArguments::strict>},
      {"--report", "", "FILE", "a file name or -",
       "what the merge did, as JSON (- for standard\n"
       "output, in place of the summary)",
       store<&CliArguments::report>},
      {"--conflicts", "", "FILE", file,
       "every conflicting duplicate, beside the row kept,\n"
       "as CSV in fixed columns",
       store<&CliArguments::conflicts>},
      {"--price-tolerance", "", "X", "a number",
       "prices of duplicates at most X apart count as\n"
       "equal, not conflicting (default " +
           default_tolerance() + ")",
       set_price_tolerance},
      {"--coverage", "", "FILE", file,
       "a picture (SVG) of the time each file covers\n"
       "and of the output's gaps",
       store<&CliArguments::coverage>},
      {"--calendar", "", "NAME", report::calendar_choices(), calendar_help(), set_calendar},
      {"--holidays", "", "FILE", file,
       "more closed days for the calendar, one\n"
       "YYYY-MM-DD a line",
       store<&CliArguments::holidays>},
      {"--zone", "", "ZONE", "a time zone",
       "the clock of every file: an IANA name such as\n"
       "Europe/Athens, an offset such as +03:00, or a\n"
       "name and a shift such as America/New_York+7\n"
       "(default " +
           default_zone() + "); rows are then merged by instant",
       set_zone, false, std::string(kZoneGivenAs)},
      {"--zone-of", "", "FILE=ZONE", "FILE=ZONE", "the clock of one file (may repeat)", add_zone_of,
       true},
      {"--output-zone", "", "ZONE", "a time zone",
       "the clock of OUTPUT (default --zone's): rows\n"
       "on another clock get their date and time\n"
       "rewritten as " +
           default_layout(),
       set_output_zone},
      {"--utc-offset", "", "OFF", "an offset such as +03:00",
       "the same as --zone OFF, e.g. +03:00, -5, +0530", set_utc_offset, false,
       std::string(kZoneGivenAs)},
      {"--memory", "", "SIZE", "a size",
       "memory for sorting files whose rows are out of\n"
       "time order, e.g. 512M or 2G (default " +
           default_memory() +
           ");\n"
           "beyond it, sorted parts go to a temporary file",
       set_memory_budget},
      {"--layout", "", "LAYOUT", "a layout or " + std::string(kAutoLayout),
       "how the inputs write a candle's time and separate\n"
       "fields (default " +
           default_layout() + "), or " + std::string(kAutoLayout) +
           ": each\n"
           "input's found from its first records; rows read\n"
           "in another layout are written in the default one",
       set_layout},
      {"--layout-of", "", "FILE=LAYOUT", "FILE=LAYOUT",
       "\n"
       "the layout of one input (may be repeated)",
       add_layout_of, true},
      {"--columns", "", "LIST", "a list of columns",
       "where each input's columns stand, a word per\n"
       "field: date,time or datetime, open, high, low,\n"
       "close, volume, skip; e.g. date,time,open,close,\n"
       "high,low,volume (header and data never override)",
       set_columns},
      {"--columns-of", "", "FILE=LIST", "FILE=LIST",
       "\n"
       "the columns of one input (may be repeated)",
       add_columns_of, true},
      {"--encoding", "", "ENC", "an encoding",
       "the inputs' text: utf-8 (default, strict),\n"
       "utf-16 (by its byte-order mark, else LE),\n"
       "utf-16le, utf-16be, latin1, windows-1252, or\n"
       "auto (a UTF-16/32 byte-order mark, else UTF-8,\n"
       "else windows-1252); converted to UTF-8 as read",
       set_encoding},
      {"--encoding-of", "", "FILE=ENC", "FILE=ENC",
       "\n"
       "the encoding of one input (may be repeated)",
       add_encoding_of, true},
      {"--output-layout", "", "LAYOUT", "a layout",
       "\n"
       "the layout OUTPUT is written in (default\n" +
           default_layout() +
           "), any --layout reads; an\n"
           "epoch is the UTC instant: no --output-zone then",
       set_output_layout},
      {"--header", "", "", "",
       "a first line naming the columns, such as\n" + header_names(CandleLayout{}), set_header},
      {"--line-end", "", "END", line_end_choices(),
       "how OUTPUT's lines end: " + line_end_choices() + " (default " + default_line_end() + ")",
       set_line_end},
      {"--timeframe", "", "TF", "a timeframe",
       "gather the merged rows into bars of TF: 1m 2m 3m\n"
       "4m 5m 6m 10m 12m 15m 20m 30m 1h 2h 3h 4h 6h 8h\n"
       "12h 1d 1w 1mo (or M1 M5 M15 M30 H1 H4 D1 W1\n"
       "MN1), from the calendar's session start; fields\n"
       "8 onward are not carried",
       set_timeframe},
      {"--session-start", "", "HH:MM", "a time such as 09:30",
       "\n"
       "the trading day's start on OUTPUT's clock for\n"
       "--timeframe (default: 17:00 New York under fx,\n"
       "else 00:00)",
       set_session_start},
      {"--complete-bars", "", "", "",
       "leave out bars with fewer source bars than the\n"
       "calendar's open time holds for them",
       turn_on<&CliArguments::complete_bars>},
      {"--stamped-at", "", "WHEN", "open or close",
       "where the inputs stamp a bar: at its open (the\n"
       "default) or at its close, for which each row\n"
       "is moved back by its file's timeframe (a day at\n"
       "most, told from the file's first rows)",
       set_stamped_at},
      {"--stamped-at-of", "", "FILE=WHEN", "FILE=WHEN", "the same for one file (may repeat)",
       add_stamped_at_of, true},
      {"--help", "-h", "", "", "show this help and exit", ask_for<CliAction::help>},
      {"--version", "-V", "", "", "show the version and exit", ask_for<CliAction::version>},
      {"", "--", "", "", "end of options: every later argument is a file", end_options},
  };
}

}  // namespace

auto option_table() -> std::span<const OptionSpec> {
  // Built at the first call and kept until the program ends, never changed after, so the span and
  // any reference to a row stay valid. The language runs the building once even if several threads
  // come here together.
  static const std::vector<OptionSpec> table = build_table();
  return table;
}

auto option_names() -> std::vector<std::string> {
  std::vector<std::string> names;
  for (const OptionSpec& option : option_table()) {
    // Either name may be empty, and an empty one must not enter the list. The "--" row has only
    // its short name, so it is listed by the second test.
    if (!option.long_name.empty()) names.push_back(option.long_name);
    if (!option.short_name.empty()) names.push_back(option.short_name);
  }
  return names;
}

// Each option becomes a head (its names and value name) and its help, which begins at kHelpColumn
// either on the head's own line or on the next.
auto option_help() -> std::string {
  std::string text;
  for (const OptionSpec& option : option_table()) {
    std::string head = "  ";
    if (option.short_name.empty()) {
      // Four spaces take the place of "-o, ", so the long names line up whether or not there is a
      // short one.
      head += "    " + option.long_name;
    } else {
      head += option.short_name;
      // The "--" row has no long name, and a comma after it would lead to nothing.
      if (!option.long_name.empty()) head += ", " + option.long_name;
    }
    if (option.takes_value()) head += " " + option.value_name;
    text += head;
    // A head that leaves less than two spaces before the column stands alone.
    std::string_view help = option.help;
    // The leading line break is only a mark in the table and is not printed itself; the break is
    // written below, once, even when the head is too long as well.
    if (help.starts_with('\n')) help.remove_prefix(1);
    // The view's start has moved only if the mark was removed, so comparing the pointers tells
    // whether it was there. "  -o, --output OUTPUT" is 21 long, and 21 + 2 stays within 24, so its
    // help follows after 3 spaces. "      --files-from FILE" is 23 long, and 25 is over, so its
    // help goes to the next line.
    if (help.data() != option.help.data() || head.size() + 2 > kHelpColumn) {
      text += "\n" + std::string(kHelpColumn, ' ');
    } else {
      // Cannot wrap below zero: this branch is reached only with a head of at most 22 characters,
      // which leaves two spaces or more.
      text += std::string(kHelpColumn - head.size(), ' ');
    }
    // Each line but the last is written with the indent of the line after it. The last has no line
    // break to find, so it is written after the loop, which also covers a help of a single line.
    for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
      text += std::string(help.substr(0, end)) + "\n" + std::string(kHelpColumn, ' ');
      help.remove_prefix(end + 1);
    }
    text += std::string(help) + "\n";
  }
  return text;
}

}  // namespace talvorin::cli
