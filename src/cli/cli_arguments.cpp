// See cli_arguments.h.
#include "cli/cli_arguments.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "cli/option_table.h"
#include "cli/output_paths.h"
#include "merge/export_profiles.h"
#include "report/holidays_file.h"

namespace talvorin::cli {

// Reads digits, then an optional K, M, G or T in either case, then an optional B or iB in exactly
// that spelling: "64m" and "64MiB" pass, "64mb" and "64B" do not. An empty text, a sign, a zero
// size or one too large for size_t gives nullopt.
auto parse_size(std::string_view text) -> std::optional<std::size_t> {
  std::size_t value = 0;
  std::size_t digits = 0;
  // The cast matters where char is signed: a byte above 127 would reach isdigit as a negative
  // number, for which its behaviour is undefined.
  for (; digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0;
       ++digits) {
    const auto digit = static_cast<std::size_t>(text[digits] - '0');
    // Tested before the multiplication, since unsigned arithmetic would wrap round silently: value
    // * 10 + digit fits exactly when value is at most (max - digit) / 10.
    if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  std::string_view unit = text.substr(digits);
  int shift = 0;
  if (!unit.empty()) {
    const std::string_view units = "KMGT";
    const std::size_t at = units.find(char(std::toupper(static_cast<unsigned char>(unit.front()))));
    if (at == std::string_view::npos) return std::nullopt;
    // K is at position 0 and gives a shift of 10, T at 3 gives 40; so "2M" becomes 2 << 20, which
    // is 2097152.
    shift = 10 * int(at + 1);
    unit.remove_prefix(1);
    if (!unit.empty() && unit != "B" && unit != "iB") return std::nullopt;
  }
  // The shifted maximum is the largest value that loses no high bits in the shift below.
  if (shift != 0 && value > (std::numeric_limits<std::size_t>::max() >> shift)) return std::nullopt;
  value <<= shift;
  if (value == 0) return std::nullopt;
  return value;
}

// Gives a text that parse_size reads back to the same size, for any size but 0: 2048 becomes "2K"
// and 1048576 "1M", while 1536 stays "1536" because 1024 does not divide it.
auto size_name(std::size_t bytes) -> std::string {
  // The largest unit that divides the size.
  const std::string_view units = "KMGT";
  std::size_t unit = 0;
  // Every unit divides 0, so without the test for it the loop would run through all units and name
  // it "0T".
  while (unit < units.size() && bytes != 0 && bytes % (std::size_t{1024} << (10 * unit)) == 0)
    ++unit;
  std::string name = std::to_string(bytes >> (10 * unit));
  if (unit > 0) name += units[unit - 1];
  return name;
}

namespace {

// One pass over the arguments, args_[at_] the one being read: a file, or an
// option of option_table() with its value.
class ArgumentReader {
 public:
  ArgumentReader(std::span<char* const> args, bool output_may_default)
      : args_(args), output_may_default_(output_may_default) {}

  // Call this once per reader: the result is moved out of read_. Reading stops at the first usage
  // error, so a help option after a bad argument is not reached and the error is what the caller
  // gets.
  auto read() -> CliArguments {
    for (; at_ < args_.size() && read_.parsed.usage_error.empty(); ++at_) {
      read_one();
      // Help or version: nothing else counts.
      if (read_.parsed.action != CliAction::merge) return std::move(read_.parsed);
    }
    // The checks leave an earlier usage error in place, so the first problem found is the one
    // reported. check_complete has to run before check_distinct_files, because it may fill in the
    // output that the latter compares.
    check_complete();
    check_standard_input();
    check_no_folders();
    check_files_named("--layout-of", read_.parsed.layout_of);
    check_files_named("--encoding-of", read_.parsed.encoding_of);
    check_files_named("--stamped-at-of", read_.parsed.stamped_at_of);
    check_columns();
    check_distinct_files();
    check_holidays_file();
    resolve_clocks();
    check_timeframe_options();
    check_output_zone();
    return std::move(read_.parsed);
  }

 private:
  void read_one() {
    const std::string_view arg = args_[at_];
    // A lone "-" counts as a file. Once options_ended is set, so does everything else, even a word
    // such as "-q".
    if (read_.options_ended || !arg.starts_with('-') || arg == "-") {
      read_.parsed.inputs.emplace_back(arg);
    } else if (arg.starts_with("--")) {
      read_long(arg);
    } else {
      read_short(arg);
    }
  }

  // "--report", "--report=FILE", or "--" alone.
  void read_long(std::string_view arg) {
    for (const OptionSpec& option : option_table()) {
      // An entry without a long name is compared by its short name, which lets "--" alone be found
      // in the table like any other option.
      const std::string_view long_name =
          option.long_name.empty() ? std::string_view(option.short_name) : option.long_name;
      if (arg == long_name) {
        if (!option.takes_value()) {
          // When next_value finds no argument it has already set the usage error, so there is no
          // else branch here.
          take(option, {});
        } else if (const auto value = next_value(arg, option.needs)) {
          take(option, *value);
        }
        return;
      }
      // The "=" must follow the name directly: "--zone-of=X" starts with "--zone", but the next
      // character is "-", so it does not match that option. An option without a value is not
      // matched in this form and ends as unknown. "--report=" passes an empty value.
      if (option.takes_value() && arg.size() > long_name.size() && arg.starts_with(long_name) &&
          arg[long_name.size()] == '=') {
        take(option, std::string(arg.substr(long_name.size() + 1)));
        return;
      }
    }
    read_.parsed.usage_error = "unknown option " + std::string(arg);
  }

  // "-q", "-oFILE", and several in one word: "-qo FILE", "-qoFILE".
  void read_short(std::string_view arg) {
    // Letters are taken one by one until an option needs a value, which then gets the rest of the
    // word or, if nothing is left, the next argument. In "-qoFILE" the q is set first, then o
    // takes "FILE"; in "-o=FILE" the value is "=FILE", with the equals sign.
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const std::string name = {'-', arg[at]};
      const auto table = option_table();
      // "--" is no short option.
      const auto option =
          arg[at] == '-' ? table.end() : std::ranges::find(table, name, &OptionSpec::short_name);
      if (option == table.end()) {
        // A bad first letter quotes the whole word, a later one is singled out: "-xq" reports
        // "-xq", but "-qx" reports "-x in -qx".
        read_.parsed.usage_error =
            "unknown option " + (at == 1 ? std::string(arg) : name + " in " + std::string(arg));
        return;
      }
      if (option->takes_value()) {
        if (at + 1 < arg.size()) {
          take(*option, std::string(arg.substr(at + 1)));
        } else if (const auto value = next_value(name, option->needs)) {
          take(*option, *value);
        }
        return;
      }
      take(*option, {});
      // Going on would let a later unknown letter overwrite this error with its own.
      if (!read_.parsed.usage_error.empty()) return;
    }
  }

  // Sets what `option` sets, unless it was given before and may not repeat.
  void take(const OptionSpec& option, const std::string& value) {
    // An empty once_name marks an option that may be repeated. For the others, insert both records
    // the name and tells whether it was already there.
    const std::string once = option.once_name();
    if (!once.empty() && !given_.insert(once).second) {
      read_.parsed.usage_error = once + " is given more than once";
      return;
    }
    option.set(read_, value);
  }

  // The argument after option `name`, which needs `what`; nothing, with a
  // usage error, when there is none.
  auto next_value(std::string_view name, std::string_view what) -> std::optional<std::string> {
    if (at_ + 1 == args_.size()) {
      read_.parsed.usage_error = "option " + std::string(name) + " needs " + std::string(what);
      return std::nullopt;
    }
    // The increment consumes the value, and the loop in read() then steps past it. The value is
    // taken whatever it looks like: in "-o -q" the output is named "-q".
    return std::string(args_[++at_]);
  }

  // On an unknown name this sets the usage error itself, so callers simply return when they get
  // nothing.
  auto zone_named(const std::string& name) -> std::optional<TimeZone> {
    auto zone = TimeZone::parse(name);
    if (!zone && read_.parsed.usage_error.empty()) {
      read_.parsed.usage_error =
          "unknown time zone '" + name + "' (e.g. Europe/Athens, UTC, +03:00, America/New_York+7)";
    }
    return zone;
  }

  // --session-start and --complete-bars shape the bars of --timeframe.
  void check_timeframe_options() {
    if (!read_.parsed.usage_error.empty()) return;
    // The bars are written in the candle file's own form for now.
    if (read_.parsed.timeframe) {
      // With --timeframe given, --session-start and --complete-bars are both allowed, so this
      // branch returns before they are tested.
      if (!read_.parsed.output_form.is_plain())
        read_.parsed.usage_error =
            "--timeframe writes YYYY.MM.DD,HH:MM rows: it cannot be used with --output-layout, "
            "--header or --line-end";
      return;
    }
    if (read_.parsed.session_start) {
      read_.parsed.usage_error = "--session-start needs --timeframe";
    } else if (read_.parsed.complete_bars) {
      read_.parsed.usage_error = "--complete-bars needs --timeframe";
    }
  }

  // With any zone option, every input gets a clock: its --zone-of, else
  // --zone's (UTC by default); the output gets --output-zone, else --zone's.
  void resolve_clocks() {
    if (!read_.parsed.usage_error.empty()) return;
    // An empty name counts as not given, so "--zone=" alone leaves the clocks unset.
    if (read_.zone.empty() && read_.zone_of.empty() && read_.output_zone.empty()) return;
    const auto zone = zone_named(read_.zone.empty() ? TimeZone().name() : read_.zone);
    if (!zone) return;
    // The calendar follows --zone, not --output-zone or a --zone-of. It is set here only if some
    // zone option was given.
    read_.parsed.calendar.zone = *zone;
    MergeClocks clocks;
    // Clocks are matched to inputs by position, so this vector must keep the size and order of the
    // inputs. Every input starts on the common zone, and the loop below replaces single entries.
    clocks.inputs.assign(read_.parsed.inputs.size(), *zone);
    for (const auto& [file, name] : read_.zone_of) {
      const auto own = zone_named(name);
      if (!own) return;
      bool found = false;
      for (std::size_t i = 0; i < read_.parsed.inputs.size(); ++i) {
        // Names are compared as typed: "./a.csv" does not match the input "a.csv". The search goes
        // on after a match, so a file queued twice gets the zone in both places; if two --zone-of
        // name the same file, the later one wins.
        if (read_.parsed.inputs[i] != file) continue;
        clocks.inputs[i] = *own;
        found = true;
      }
      if (!found) {
        read_.parsed.usage_error =
            "--zone-of names " + file + ", which is not among the input files";
        return;
      }
    }
    const auto output = read_.output_zone.empty() ? zone : zone_named(read_.output_zone);
    if (!output) return;
    clocks.output = *output;
    read_.parsed.clocks = std::move(clocks);
  }

  // Standard input is read once: as a list of files or as an input.
  void check_standard_input() {
    // list_from_stdin holds the name of the option that reads its list from standard input, ready
    // for the message; it is empty when there is none.
    if (!read_.parsed.usage_error.empty() || read_.list_from_stdin.empty()) return;
    if (std::ranges::find(read_.parsed.inputs, "-") != read_.parsed.inputs.end())
      read_.parsed.usage_error =
          read_.list_from_stdin + " - and the input - cannot both read standard input";
  }

  // A folder is no input: its files are, named one by one.
  void check_no_folders() {
    for (const std::string& input : read_.parsed.inputs) {
      if (!read_.parsed.usage_error.empty()) return;
      struct stat info {};
      // A path that stat cannot read is passed over, so a missing file is not reported here. stat
      // follows symbolic links, so a link to a folder is refused like the folder itself.
      if (input == "-" || ::stat(input.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
      std::string folder = input;
      while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
      std::string& error = read_.parsed.usage_error;
      error = input;
      error += " is a folder: name the files in it (";
      error += folder;
      error += "/*.csv) or, for more files than a command line holds, list them: find ";
      error += folder;
      error += " -name '*.csv' -print0 | talvorin-merge --files0-from - -o OUTPUT";
    }
  }

  // An epoch, or a time ending in Z, is a UTC instant: it has no clock to
  // show rows on, and an --output-zone with it would change nothing, so it is
  // refused rather than ignored.
  void check_output_zone() {
    if (!read_.parsed.usage_error.empty() || read_.output_zone.empty()) return;
    const CandleLayout& layout = read_.parsed.output_form.layout;
    // Only a date and time written without Z can be moved to another clock. A layout with a
    // numeric offset passes too, since its rows are shown on the output's clock.
    if (layout.clock == CandleLayout::Clock::date_time && !layout.zulu) return;
    read_.parsed.usage_error =
        "--output-zone cannot be used with --output-layout " + layout_name(layout) +
        (layout.zulu ? ": a time ending in Z is a UTC instant" : ": an epoch is a UTC instant");
  }

  // Each FILE of an option naming one input's value (--layout-of,
  // --encoding-of, --stamped-at-of, --columns-of) is an input.
  template <class Value>
  void check_files_named(std::string_view option,
                         const std::vector<std::pair<std::string, Value>>& given) {
    // File names must match an input character for character. Only the names are checked; the
    // template is there because each option pairs them with a value of a different type.
    for (const auto& [file, value] : given) {
      if (!read_.parsed.usage_error.empty()) return;
      if (std::ranges::find(read_.parsed.inputs, file) == read_.parsed.inputs.end())
        read_.parsed.usage_error =
            std::string(option) + " names " + file + ", which is not an input";
    }
  }

  // Each --columns-of names an input, and given columns hold the time in as
  // many fields as the input's layout writes it.
  void check_columns() {
    check_files_named("--columns-of", read_.parsed.columns_of);
    if (!read_.parsed.usage_error.empty()) return;
    // The layouts are taken after the defaults and the per-file options are combined, so --columns
    // is checked against the layout that each input really gets.
    const std::vector<InputLayout> layouts = input_layouts(read_.parsed);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      const InputLayout& layout = layouts[i];
      if (!layout.columns || layout.automatic) continue;
      const std::size_t time_fields = layout.layout.time_columns();
      if (layout.columns->time_fields() == time_fields) continue;
      // time_fields is the layout's count. As the counts differ and a time takes one field or two,
      // a layout of one means that the columns named two: "date,time" given for YYYY-MM-DD
      // HH:MM:SS is refused with the first wording of each pair.
      read_.parsed.usage_error = "the columns of " + read_.parsed.inputs[i] + " name the time " +
                                 (time_fields == 1 ? "as date,time" : "as datetime") +
                                 ", but its layout " + layout_name(layout.layout) +
                                 (time_fields == 1 ? " writes it in one field (datetime)"
                                                   : " writes it in two (date,time)");
      return;
    }
  }

  // The first thing missing for a merge, as the usage error. Under --check
  // the output is /dev/null; else a left-out -o is standard output when that
  // is a pipe, unless a report goes there.
  void check_complete() {
    if (!read_.parsed.usage_error.empty()) return;
    if (read_.parsed.check) {
      if (read_.have_output) {
        read_.parsed.usage_error = "--check writes no output: leave out -o";
        return;
      }
      // Filling in the output here lets the rest of the function and the later checks treat
      // --check like a merge, and have_output keeps the standard output default below from
      // applying.
      read_.parsed.output = "/dev/null";
      read_.have_output = true;
    }
    const auto on_stdout = [](const std::string& path) {
      return !path.empty() && names_standard_output(path);
    };
    // An empty path is a report nobody asked for. If one does go to standard output, the rows are
    // not sent there as well, and the missing -o is reported instead.
    if (!read_.have_output && output_may_default_ && !on_stdout(read_.parsed.report) &&
        !on_stdout(read_.parsed.conflicts) && !on_stdout(read_.parsed.coverage)) {
      read_.parsed.output = "-";
      read_.have_output = true;
    }
    // The order decides what the user sees: with neither files nor an output, the missing output
    // is reported, unless the default above has just supplied one.
    if (!read_.have_output) {
      read_.parsed.usage_error = "no output file given (-o OUTPUT)";
    } else if (read_.parsed.inputs.empty()) {
      read_.parsed.usage_error = "no input files given";
    } else if (read_.parsed.output.empty()) {
      read_.parsed.usage_error = "the output file name is empty";
    } else if (read_.parsed.report == "-" && read_.parsed.output == "-") {
      read_.parsed.usage_error = "--report - and -o - cannot both use standard output";
    }
  }

  // Each file written names a place of its own (compared as given).
  void check_distinct_files() {
    // The output must stay at index 0, because the message below tells it from the reports by j ==
    // 0. Each later entry is compared with all before it: if the report and the conflicts share a
    // path, they meet at i = 2, j = 1.
    const std::string* const written[] = {&read_.parsed.output, &read_.parsed.report,
                                          &read_.parsed.conflicts, &read_.parsed.coverage};
    for (std::size_t i = 1; i < std::size(written) && read_.parsed.usage_error.empty(); ++i) {
      if (written[i]->empty() || *written[i] == "-") continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (*written[i] != *written[j]) continue;
        read_.parsed.usage_error =
            j == 0 ? "a report would overwrite the output " + read_.parsed.output
                   : "two reports would be written to " + *written[i];
        break;
      }
    }
  }

  // A --holidays file that is no regular file or too large to be one.
  void check_holidays_file() {
    if (!read_.parsed.usage_error.empty() || read_.parsed.holidays.empty()) return;
    if (auto problem = report::holidays_file_problem(read_.parsed.holidays))
      read_.parsed.usage_error = "--holidays " + read_.parsed.holidays + ": " + *problem;
  }

  // Read from index 0, so the program's own name must not be among them.
  std::span<char* const> args_;
  bool output_may_default_;
  std::size_t at_ = 0;
  // Zone names stay here as text until all arguments are read, because a --zone-of may come before
  // the file it names.
  ArgumentsBeingRead read_;
  std::set<std::string> given_;  // once_name() of each option given
};

}  // namespace

// Problems with the command line come back in usage_error, which the caller must test before using
// the other fields.
auto parse_arguments(std::span<char* const> args, bool output_may_default) -> CliArguments {
  return ArgumentReader(args, output_may_default).read();
}

// Returns one layout per input, in the order of args.inputs. A file's own --layout-of replaces the
// common layout, and the last one given for a file wins.
auto input_layouts(const CliArguments& args) -> std::vector<InputLayout> {
  std::vector<InputLayout> layouts(args.inputs.size(), args.layout);
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    for (const auto& [file, layout] : args.layout_of) {
      if (file == args.inputs[i]) layouts[i] = layout;
    }
    // Columns are set after the layout because a --layout-of replaces the whole InputLayout, and
    // would discard columns set earlier. A file's own --columns-of then overrides the common ones.
    if (args.columns) layouts[i].columns = args.columns;
    for (const auto& [file, columns] : args.columns_of) {
      if (file == args.inputs[i]) layouts[i].columns = columns;
    }
  }
  return layouts;
}

// Holds one encoding per input, in input order: the common one unless the file has its own, the
// last given if there are several.
auto input_encodings(const CliArguments& args) -> std::vector<TextEncoding> {
  std::vector<TextEncoding> encodings(args.inputs.size(), args.encoding);
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    for (const auto& [file, encoding] : args.encoding_of) {
      if (file == args.inputs[i]) encodings[i] = encoding;
    }
  }
  return encodings;
}

// Follows the same rule as input_encodings: entry i belongs to input i, and a file's own setting
// beats the common one in either direction.
auto inputs_stamped_at_close(const CliArguments& args) -> std::vector<bool> {
  std::vector<bool> close(args.inputs.size(), args.stamped_at_close);
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    for (const auto& [file, at_close] : args.stamped_at_of) {
      if (file == args.inputs[i]) close[i] = at_close;
    }
  }
  return close;
}

namespace {

// "mt4, mt5, ... or moex", wrapped as the help's lines.
auto profile_names() -> std::string {
  std::string text;
  // This width must be changed together with the sentence in help_text that precedes the names.
  std::size_t line = 40;  // "A LAYOUT may also name a common export: "
  for (std::size_t i = 0; i < kExportProfiles.size(); ++i) {
    std::string word(kExportProfiles[i].name);
    // Comparing i + 2 with the size avoids subtracting from an unsigned size that may be below 2.
    // Three names give "a, b or c", two give "a or b", and one stands alone.
    if (i + 2 < kExportProfiles.size()) word += ",";
    if (i + 2 == kExportProfiles.size()) word += " or";
    // The 1 is for the space before the word. After the opening 40 columns a word of 31 characters
    // still fits, at exactly 72; one of 32 moves to a new line, where the line break replaces the
    // space.
    if (line + 1 + word.size() > 72) {
      text += "\n";
      line = 0;
    } else if (i != 0) {
      text += " ";
      ++line;
    }
    text += word;
    line += word.size();
  }
  return text;
}

}  // namespace

// The option list and the profile names are built from their tables, so new entries show up by
// themselves; the prose around them is fixed text and has to be kept in step by hand.
auto help_text() -> std::string {
  return std::string(kUsageLine) +
         "Merges price-candle CSV files into OUTPUT: rows sorted by date and time,\n"
         "only the first row of each date and time kept: the first FILE's in\n"
         "queue order. A FILE of - is standard input; -o - writes the rows to\n"
         "standard output, as does leaving out -o when that is a pipe.\n"
         "\n" +
         option_help() +
         "\n"
         "Warnings go to standard error after the summary: a file with no\n"
         "records, with records but no row used, or with any record after line 1\n"
         "skipped. With a report, or with a zone option, also a file whose rows\n"
         "agree with the others' only when shifted by whole or half hours, and an\n"
         "output clock that repeats an hour holding rows. They change the exit\n"
         "status only with --strict.\n"
         "\n"
         "Exit status: 0 done; 1 the merge or a report failed; 2 the command line\n"
         "cannot be used; 3 done, with warnings, under --strict.\n"
         "\n"
         "A LAYOUT names the time columns as written, then the separator if not a\n"
         "comma: DATE SEP TIME (two fields), DATE TIME in one field, joined by a\n"
         "space or T (then an optional +HH:MM or +HHMM, the row's own offset, or\n"
         "Z after T), or DATE+date-only (a date alone: the bar at 00:00); DATE is\n"
         "YYYY MM DD, DD MM YYYY or MM DD YYYY joined by . - / or nothing, or\n"
         "Mon DD, YYYY, DD Mon YYYY or DD-Mon-YYYY (Jan to Dec); TIME is HH:MM,\n"
         "HH:MM:SS, H:MM:SS (an hour of one digit or two), HH:MM:SS.mmm,\n"
         "HH:MM:SS.ffffff, HH:MM:SS.fffffffff (1 to 9 f), HHMM or HHMMSS; SEP is\n"
         ", ; or a tab (\\t). Or epoch-s, epoch-ms, epoch-us, epoch-ns or\n"
         "epoch-auto (each value's unit by its size). Epoch times and times with\n"
         "an offset or Z are instants, shown on the output's clock: the input's\n"
         "zone does not apply. +decimal-comma at the end: prices written 1,5.\n"
         "Examples: YYYY-MM-DD HH:MM:SS, DD.MM.YYYY,HH:MM:SS, YYYYMMDD;HHMMSS,\n"
         "epoch-ms, DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma, YYYY-MM-DD+date-only,\n"
         "YYYY-MM-DDTHH:MM:SS+HH:MM. Seconds and fractions must be 0.\n"
         "\n"
         "A LAYOUT may also name a common export: " +
         profile_names() +
         ".\n"
         "Under auto or a profile, a header names the columns (in any order,\n"
         "others between them; --columns names them for a file without one),\n"
         "and rows are written date, time, open, high, low, close, volume,\n"
         "then the other fields.\n";
}

}  // namespace talvorin::cli
