// See cli_arguments.h.
#include "cli/cli_arguments.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvorin::cli {

// Reads the leading digits, then at most one unit letter with its suffix, and refuses a value too
// large for size_t instead of letting it wrap.
auto parse_size(std::string_view text) -> std::optional<std::size_t> {
  std::size_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0;
       ++digits) {
    const auto digit = static_cast<std::size_t>(text[digits] - '0');
    // Tested before multiplying, because the product itself could wrap. With a 64-bit size_t,
    // 1844674407370955161 may still take a 5 but not a 6.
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
    // Each unit is ten bits above the one before: K shifts by 10, M by 20, G by 30, T by 40.
    // "256M" thus becomes 256 << 20, which is 268435456.
    shift = 10 * int(at + 1);
    unit.remove_prefix(1);
    // The unit letter may be in either case, but what follows it must match exactly: "512kB"
    // passes, "512kb" does not. "100B" was already refused above, since B is no unit letter.
    if (!unit.empty() && unit != "B" && unit != "iB") return std::nullopt;
  }
  // Shifting the maximum right gives the largest value that loses no bits when shifted left. With
  // 64 bits, "16777215T" passes and "16777216T" does not.
  if (shift != 0 && value > (std::numeric_limits<std::size_t>::max() >> shift)) return std::nullopt;
  value <<= shift;
  // Zero is refused with or without a unit, so a returned size is at least 1.
  if (value == 0) return std::nullopt;
  return value;
}

namespace {

// One pass over the arguments, args_[at_] the one being read; each read_*
// takes one kind of argument, together with the value that follows it.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<char* const> args) : args_(args) {}

  // Stops at the first usage error, so that error is the one reported. Help or version returns
  // before the checks below, and so needs neither an output nor inputs.
  auto read() -> CliArguments {
    for (; at_ < args_.size() && parsed_.usage_error.empty(); ++at_) {
      if (read_one()) return std::move(parsed_);  // help or version: nothing else counts
    }
    // The checks wait until all arguments are read, because an option may name an input that comes
    // later on the line. Each leaves an earlier error in place, and resolve_clocks() comes last
    // because it needs the final list of inputs.
    check_complete();
    check_layout_files();
    check_distinct_files();
    resolve_clocks();
    return std::move(parsed_);
  }

 private:
  // True when the argument asks for the help or the version.
  auto read_one() -> bool {
    const std::string_view arg = args_[at_];
    // A lone "-" is kept as an input rather than taken for an option. After "--" this branch takes
    // everything, even another "--".
    if (options_ended_ || !arg.starts_with('-') || arg == "-") {
      parsed_.inputs.emplace_back(arg);
    } else if (arg == "-q" || arg == "--quiet") {
      parsed_.quiet = true;
    } else if (arg == "--strict") {
      parsed_.strict = true;
    } else if (read_option_with_value()) {
      // taken, or it lacked its value and usage_error says so
    } else if (arg == "--") {
      options_ended_ = true;
    } else if (arg == "-h" || arg == "--help") {
      parsed_.action = CliAction::help;
      return true;
    } else if (arg == "--version") {
      parsed_.action = CliAction::version;
      return true;
    } else if (arg == "-o") {
      if (const auto output = next_value(arg, "a file name")) set_output(*output);
    } else if (arg.starts_with("-o")) {
      // The value is whatever directly follows the two characters: "-oout.csv" gives "out.csv",
      // and "-o=out.csv" gives "=out.csv". The bare "-o" must be tested before this branch.
      set_output(arg.substr(2));
    } else {
      parsed_.usage_error = "unknown option " + std::string(arg);
    }
    return false;
  }

  // True when the argument is an option that takes a value, also when the
  // value is missing.
  auto read_option_with_value() -> bool {
    // At most one of these calls finds a value, and that ends the chain. This matters because at_
    // may then stand on the value, which must not be compared with further option names. Except
    // for the output, --zone-of and --layout-of, a repeated option replaces its earlier value.
    if (auto output = value_of("--output", "a file name")) {
      set_output(*output);
    } else if (auto report = value_of("--report", "a file name or -")) {
      parsed_.report = *report;
    } else if (auto conflicts = value_of("--conflicts", "a file name")) {
      parsed_.conflicts = *conflicts;
    } else if (auto coverage = value_of("--coverage", "a file name")) {
      parsed_.coverage = *coverage;
    } else if (auto calendar = value_of("--calendar", "24x7, weekdays or fx")) {
      set_calendar(*calendar);
    } else if (auto offset = value_of("--utc-offset", "an offset such as +03:00")) {
      set_utc_offset(*offset);
    } else if (auto zone = value_of("--zone", "a time zone")) {
      zone_ = *zone;
    } else if (auto zone_of = value_of("--zone-of", "FILE=ZONE")) {
      add_zone_of(*zone_of);
    } else if (auto output_zone = value_of("--output-zone", "a time zone")) {
      output_zone_ = *output_zone;
    } else if (auto holidays = value_of("--holidays", "a file name")) {
      parsed_.holidays = *holidays;
    } else if (auto size = value_of("--memory", "a size")) {
      set_memory_budget(*size);
    } else if (auto tolerance = value_of("--price-tolerance", "a number")) {
      set_price_tolerance(*tolerance);
    } else if (auto layout = value_of("--layout", "a layout or auto")) {
      set_layout(*layout);
    } else if (auto layout_of = value_of("--layout-of", "FILE=LAYOUT")) {
      add_layout_of(*layout_of);
    } else {
      // Tells an option that lacks its value from an argument no name matched. This relies on
      // usage_error being empty on entry, which the loop in read() ensures.
      return !parsed_.usage_error.empty();
    }
    return true;
  }

  // The value of option `name` given as "NAME VALUE" or "NAME=VALUE"; nothing
  // for another argument, or when the value is missing (then with a usage error).
  auto value_of(std::string_view name, std::string_view what) -> std::optional<std::string> {
    const std::string_view arg = args_[at_];
    // The '=' must come right after the name, so "--zone-of=a.csv=UTC" is not taken for --zone,
    // and its value is "a.csv=UTC". An empty value, as in "--report=", counts as given.
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
      return std::string(arg.substr(name.size() + 1));
    }
    if (arg != name) return std::nullopt;
    return next_value(name, what);
  }

  // The argument after option `name`, which needs `what`.
  auto next_value(std::string_view name, std::string_view what) -> std::optional<std::string> {
    // The next argument is taken whatever it looks like: "-o --help" writes to a file named
    // "--help". Only the end of the list counts as a missing value.
    if (at_ + 1 == args_.size()) {
      parsed_.usage_error = "option " + std::string(name) + " needs " + std::string(what);
      return std::nullopt;
    }
    // Leaves at_ on the value, and the increment in read() then steps past it.
    return std::string(args_[++at_]);
  }

  void set_output(std::string_view value) {
    // Tests the flag rather than the text, so an empty first name also counts as given. All
    // spellings, -o, -oNAME and --output, end up here.
    if (have_output_) parsed_.usage_error = "the output is given more than once";
    parsed_.output = value;
    have_output_ = true;
  }

  void set_calendar(const std::string& name) {
    // Sets only the kind of calendar; its zone is filled in by resolve_clocks(), whatever the
    // order of the options.
    if (const auto kind = report::parse_calendar(name)) {
      parsed_.calendar.kind = *kind;
    } else {
      parsed_.usage_error = "unknown calendar " + name + " (24x7, weekdays or fx)";
    }
  }

  void set_utc_offset(const std::string& offset) {
    // The offset is checked here but kept as text, to be parsed again as a zone in
    // resolve_clocks(). It shares zone_ with --zone, so the later of the two options wins.
    if (parse_utc_offset(offset)) {
      zone_ = offset;
    } else {
      parsed_.usage_error = "bad UTC offset " + offset + " (e.g. +03:00, -5, +0530)";
    }
  }

  void add_zone_of(const std::string& value) {
    // Splits at the last '=', so a file name may hold one: "a=b.csv=UTC" gives "a=b.csv" and
    // "UTC". An '=' at position 0 would leave no file name and is refused. The zone's own text is
    // not examined until resolve_clocks().
    const std::size_t equals = value.rfind('=');
    if (equals == std::string::npos || equals == 0) {
      parsed_.usage_error = "option --zone-of needs FILE=ZONE, not " + value;
      return;
    }
    zone_of_.emplace_back(value.substr(0, equals), value.substr(equals + 1));
  }

  // Returns nothing for a name that does not parse, and records the usage error unless one is
  // already set.
  auto zone_named(const std::string& name) -> std::optional<TimeZone> {
    auto zone = TimeZone::parse(name);
    if (!zone && parsed_.usage_error.empty()) {
      parsed_.usage_error =
          "unknown time zone '" + name + "' (e.g. Europe/Athens, UTC, +03:00, America/New_York+7)";
    }
    return zone;
  }

  // With any zone option, every input gets a clock: its --zone-of, else
  // --zone's (UTC by default); the output gets --output-zone, else --zone's.
  void resolve_clocks() {
    if (!parsed_.usage_error.empty()) return;
    // Empty text stands for an option not given, so "--zone=" alone leaves the merge without
    // clocks.
    if (zone_.empty() && zone_of_.empty() && output_zone_.empty()) return;
    // Resolved even when each input has a zone of its own, because the calendar uses it too. With
    // only --output-zone given, the inputs and the calendar are on UTC.
    const auto zone = zone_named(zone_.empty() ? "UTC" : zone_);
    if (!zone) return;
    parsed_.calendar.zone = *zone;
    MergeClocks clocks;
    clocks.inputs.assign(parsed_.inputs.size(), *zone);
    // With inputs a.csv, b.csv, a.csv, --zone Europe/Athens and --zone-of a.csv=UTC, the clocks
    // become UTC, Europe/Athens, UTC. The inner loop runs to the end so that a file listed twice
    // gets its clock in both places. If a file is named by several --zone-of options, the last one
    // wins.
    for (const auto& [file, name] : zone_of_) {
      const auto own = zone_named(name);
      if (!own) return;
      bool found = false;
      for (std::size_t i = 0; i < parsed_.inputs.size(); ++i) {
        if (parsed_.inputs[i] != file) continue;
        clocks.inputs[i] = *own;
        found = true;
      }
      // Names are compared as typed, so "./a.csv" does not match an input given as "a.csv".
      if (!found) {
        parsed_.usage_error = "--zone-of names " + file + ", which is not among the input files";
        return;
      }
    }
    const auto output = output_zone_.empty() ? zone : zone_named(output_zone_);
    if (!output) return;
    clocks.output = *output;
    // Stored only once every zone has resolved, so clocks that are present hold one entry per
    // input, in the same order, and the output's.
    parsed_.clocks = std::move(clocks);
  }

  void set_memory_budget(const std::string& size) {
    // A refused size leaves the default budget untouched, and the usage error ends the reading.
    if (const auto bytes = parse_size(size)) {
      parsed_.memory_budget = *bytes;
    } else {
      parsed_.usage_error = "invalid memory size '" + size + "' (for example 256M or 1G)";
    }
  }

  void set_price_tolerance(const std::string& text) {
    // Both text that does not parse and a negative number get the same error, so the stored
    // tolerance is not negative.
    const auto tolerance = report::DecimalNumber::parse(text);
    if (tolerance && !tolerance->is_negative()) {
      parsed_.price_tolerance = *tolerance;
    } else {
      parsed_.usage_error = "invalid price tolerance '" + text + "' (for example 0.00005)";
    }
  }

  // Reports the error itself, so its callers need only store a layout when they get one.
  auto layout_of(const std::string& text) -> std::optional<InputLayout> {
    const auto layout = parse_input_layout(text);
    if (!layout) parsed_.usage_error = "unknown layout '" + text + "' (see --help)";
    return layout;
  }

  void set_layout(const std::string& text) {
    if (const auto layout = layout_of(text)) parsed_.layout = *layout;
  }

  // FILE=LAYOUT, split at the last '=': a layout holds none, a file name may.
  void add_layout_of(const std::string& text) {
    const std::size_t at = text.rfind('=');
    if (at == std::string::npos || at == 0) {
      parsed_.usage_error = "option --layout-of needs FILE=LAYOUT, not '" + text + "'";
      return;
    }
    if (const auto layout = layout_of(text.substr(at + 1)))
      parsed_.layout_of.emplace_back(text.substr(0, at), *layout);
  }

  // Each --layout-of names an input.
  void check_layout_files() {
    // Returns at the loop's next step once an error is set, so the first --layout-of without an
    // input is the one reported. Names are compared as typed here too.
    for (const auto& [file, layout] : parsed_.layout_of) {
      if (!parsed_.usage_error.empty()) return;
      if (std::ranges::find(parsed_.inputs, file) == parsed_.inputs.end())
        parsed_.usage_error = "--layout-of names " + file + ", which is not an input";
    }
  }

  // The first thing missing for a merge, as the usage error.
  void check_complete() {
    // The order decides which message is shown when several things are missing. Testing
    // have_output_ apart from the empty name lets an empty -o value get a message of its own,
    // though only when there are inputs.
    if (!parsed_.usage_error.empty()) return;
    if (!have_output_) {
      parsed_.usage_error = "no output file given (-o OUTPUT)";
    } else if (parsed_.inputs.empty()) {
      parsed_.usage_error = "no input files given";
    } else if (parsed_.output.empty()) {
      parsed_.usage_error = "the output file name is empty";
    } else if (parsed_.report == "-" && parsed_.output == "-") {
      parsed_.usage_error = "--report - and -o - cannot both use standard output";
    }
  }

  // Each file written names a place of its own (compared as given).
  void check_distinct_files() {
    // The output must stay first, because index 0 selects the message about overwriting it.
    const std::string* const written[] = {&parsed_.output, &parsed_.report, &parsed_.conflicts,
                                          &parsed_.coverage};
    // Compares each file with those before it, so each pair is met once. If --report and
    // --conflicts both name x.csv, the match is i = 2 with j = 1, which gives the message about
    // two reports.
    for (std::size_t i = 1; i < std::size(written) && parsed_.usage_error.empty(); ++i) {
      // Empty means the file is not wanted, and "-" is not a file, so neither can clash here.
      if (written[i]->empty() || *written[i] == "-") continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (*written[i] != *written[j]) continue;
        parsed_.usage_error = j == 0 ? "a report would overwrite the output " + parsed_.output
                                     : "two reports would be written to " + *written[i];
        break;
      }
    }
  }

  std::span<char* const> args_;
  // Steps once per argument in read(), and once more in next_value() when an option takes the
  // following argument.
  std::size_t at_ = 0;
  CliArguments parsed_;
  bool have_output_ = false;
  bool options_ended_ = false;
  std::string zone_;  // --zone or --utc-offset
  // Kept in the order given and unresolved until all inputs are known.
  std::vector<std::pair<std::string, std::string>> zone_of_;  // FILE, ZONE
  std::string output_zone_;
};

}  // namespace

auto parse_arguments(std::span<char* const> args) -> CliArguments {
  return ArgumentReader(args).read();
}

auto input_layouts(const CliArguments& args) -> std::vector<InputLayout> {
  // Starts every input on the common layout, then overrides by name. For inputs a.csv and b.csv
  // with one --layout-of for b.csv, only the second entry changes. The inner loop does not stop at
  // a match, so the last --layout-of for a file wins.
  std::vector<InputLayout> layouts(args.inputs.size(), args.layout);
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    for (const auto& [file, layout] : args.layout_of) {
      if (file == args.inputs[i]) layouts[i] = layout;
    }
  }
  return layouts;
}

auto help_text() -> std::string {
  // The defaults quoted are plain text, so the 256M must be kept in step with memory_budget in
  // CliArguments.
  return "Usage: talvorin-merge -o OUTPUT FILE...\n"
         "Merges price-candle CSV files into OUTPUT: rows sorted by date and time,\n"
         "only the first row of each date and time kept.\n"
         "\n"
         "  -o, --output OUTPUT   the file to write; an existing file is replaced\n"
         "                        only once the new one is complete\n"
         "  -q, --quiet           no summary and no warnings\n"
         "      --strict          exit with 3 when any warning was given (also\n"
         "                        with -q), once the output is written\n"
         "      --report FILE     what the merge did, as JSON (- for standard\n"
         "                        output, in place of the summary)\n"
         "      --conflicts FILE  every conflicting duplicate, beside the row kept,\n"
         "                        as CSV in fixed columns\n"
         "      --price-tolerance X  prices of duplicates at most X apart count as\n"
         "                        equal, not conflicting (default 0)\n"
         "      --coverage FILE   a picture (SVG) of the time each file covers\n"
         "                        and of the output's gaps\n"
         "      --calendar NAME   closed-market time for gaps: fx (default; open\n"
         "                        Sunday 17:00 to Friday 17:00 New York time,\n"
         "                        closed 25 December and 1 January), weekdays\n"
         "                        (Monday to Friday on --zone's clock) or 24x7\n"
         "      --holidays FILE   more closed days for the calendar, one\n"
         "                        YYYY-MM-DD a line\n"
         "      --zone ZONE       the clock of every file: an IANA name such as\n"
         "                        Europe/Athens, an offset such as +03:00, or a\n"
         "                        name and a shift such as America/New_York+7\n"
         "                        (default UTC); rows are then merged by instant\n"
         "      --zone-of FILE=ZONE  the clock of one file (may repeat)\n"
         "      --output-zone ZONE  the clock of OUTPUT (default --zone's): rows\n"
         "                        on another clock get their date and time\n"
         "                        rewritten as YYYY.MM.DD,HH:MM\n"
         "      --utc-offset OFF  the same as --zone OFF, e.g. +03:00, -5, +0530\n"
         "      --memory SIZE     memory for sorting files whose rows are out of\n"
         "                        time order, e.g. 512M or 2G (default 256M);\n"
         "                        beyond it, sorted parts go to a temporary file\n"
         "      --layout LAYOUT   how the inputs write a candle's time and separate\n"
         "                        fields (default YYYY.MM.DD,HH:MM), or auto: each\n"
         "                        input's found from its first records; rows read\n"
         "                        in another layout are written in the default one\n"
         "      --layout-of FILE=LAYOUT\n"
         "                        the layout of one input (may be repeated)\n"
         "  -h, --help            show this help and exit\n"
         "      --version         show the version and exit\n"
         "  --                    end of options: every later argument is a file\n"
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
         "comma: DATE SEP TIME (two fields) or DATE TIME in one field, joined by a\n"
         "space or T (then an optional Z); DATE is YYYY MM DD, DD MM YYYY or\n"
         "MM DD YYYY joined by . - / or nothing; TIME is HH:MM, HH:MM:SS,\n"
         "HH:MM:SS.mmm, HHMM or HHMMSS; SEP is , ; or a tab (\\t). Or epoch-s or\n"
         "epoch-ms (UTC). +decimal-comma at the end: prices written 1,5. Examples:\n"
         "YYYY-MM-DD HH:MM:SS, DD.MM.YYYY,HH:MM:SS, YYYYMMDD;HHMMSS, epoch-ms,\n"
         "DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma. Seconds must be 0.\n";
}

}  // namespace talvorin::cli
