// See cli_arguments.h.
#include "cli/cli_arguments.h"

#include <cctype>
#include <limits>
#include <optional>
#include <string_view>

namespace talvorin::cli {

auto parse_size(std::string_view text) -> std::optional<std::size_t> {
  std::size_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0; ++digits) {
    const std::size_t digit = std::size_t(text[digits] - '0');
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
    shift = 10 * int(at + 1);
    unit.remove_prefix(1);
    if (unit != "" && unit != "B" && unit != "iB") return std::nullopt;
  }
  if (shift != 0 && value > (std::numeric_limits<std::size_t>::max() >> shift)) return std::nullopt;
  value <<= shift;
  if (value == 0) return std::nullopt;
  return value;
}

auto parse_arguments(std::span<char* const> args) -> CliArguments {
  CliArguments parsed;
  bool have_output = false;
  bool options_ended = false;
  const auto set_output = [&](std::string_view value) {
    if (have_output) parsed.usage_error = "the output is given more than once";
    parsed.output = value;
    have_output = true;
  };

  // An option that takes a value: "--name VALUE" or "--name=VALUE".
  const auto value_of = [&](std::size_t& i, std::string_view name, std::string_view what) -> std::optional<std::string> {
    const std::string_view arg = args[i];
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
      return std::string(arg.substr(name.size() + 1));
    }
    if (arg != name) return std::nullopt;
    if (i + 1 == args.size()) {
      parsed.usage_error = "option " + std::string(name) + " needs " + std::string(what);
      return std::nullopt;
    }
    return std::string(args[++i]);
  };

  for (std::size_t i = 0; i < args.size() && parsed.usage_error.empty(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || !arg.starts_with('-') || arg == "-") {
      parsed.inputs.emplace_back(arg);
    } else if (arg == "-q" || arg == "--quiet") {
      parsed.quiet = true;
    } else if (auto report = value_of(i, "--report", "a file name or -")) {
      parsed.report = *report;
    } else if (auto conflicts = value_of(i, "--conflicts", "a file name")) {
      parsed.conflicts = *conflicts;
    } else if (auto coverage = value_of(i, "--coverage", "a file name")) {
      parsed.coverage = *coverage;
    } else if (auto calendar = value_of(i, "--calendar", "24x7, weekdays or fx")) {
      const auto kind = parse_calendar(*calendar);
      if (!kind) parsed.usage_error = "unknown calendar " + *calendar + " (24x7, weekdays or fx)";
      if (kind) parsed.calendar.kind = *kind;
    } else if (auto offset = value_of(i, "--utc-offset", "an offset such as +03:00")) {
      const auto minutes = parse_utc_offset(*offset);
      if (!minutes) parsed.usage_error = "bad UTC offset " + *offset + " (e.g. +03:00, -5, +0530)";
      if (minutes) parsed.calendar.utc_offset = *minutes;
    } else if (!parsed.usage_error.empty()) {
      break;  // an option above lacked its value
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "-h" || arg == "--help") {
      parsed.action = CliAction::help;
      return parsed;
    } else if (arg == "--version") {
      parsed.action = CliAction::version;
      return parsed;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 == args.size()) {
        parsed.usage_error = "option " + std::string(arg) + " needs a file name";
      } else {
        set_output(args[++i]);
      }
    } else if (arg == "--memory" || arg.starts_with("--memory=")) {
      std::string_view size;
      if (arg != "--memory") {
        size = arg.substr(9);
      } else if (i + 1 < args.size()) {
        size = args[++i];
      } else {
        parsed.usage_error = "option --memory needs a size";
        break;
      }
      if (const auto bytes = parse_size(size)) {
        parsed.memory_budget = *bytes;
      } else {
        parsed.usage_error = "invalid memory size '" + std::string(size) + "' (for example 256M or 1G)";
      }
    } else if (arg.starts_with("--output=")) {
      set_output(arg.substr(9));
    } else if (arg.starts_with("-o")) {
      set_output(arg.substr(2));
    } else {
      parsed.usage_error = "unknown option " + std::string(arg);
    }
  }

  if (parsed.usage_error.empty() && !have_output) parsed.usage_error = "no output file given (-o OUTPUT)";
  if (parsed.usage_error.empty() && parsed.inputs.empty()) parsed.usage_error = "no input files given";
  if (parsed.usage_error.empty() && parsed.output.empty()) parsed.usage_error = "the output file name is empty";
  if (parsed.usage_error.empty() && parsed.report == "-" && parsed.output == "-") {
    parsed.usage_error = "--report - and -o - cannot both use standard output";
  }
  // Each file written names a place of its own (compared as given).
  const std::string* const written[] = {&parsed.output, &parsed.report, &parsed.conflicts, &parsed.coverage};
  for (std::size_t i = 1; i < std::size(written) && parsed.usage_error.empty(); ++i) {
    if (written[i]->empty() || *written[i] == "-") continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (*written[i] != *written[j]) continue;
      parsed.usage_error = j == 0 ? "a report would overwrite the output " + parsed.output
                                  : "two reports would be written to " + *written[i];
      break;
    }
  }
  return parsed;
}

auto help_text() -> std::string {
  return "Usage: talvorin-merge -o OUTPUT FILE...\n"
         "Merges price-candle CSV files into OUTPUT: rows sorted by date and time,\n"
         "only the first row of each date and time kept.\n"
         "\n"
         "  -o, --output OUTPUT   the file to write; an existing file is replaced\n"
         "                        only once the new one is complete\n"
         "  -q, --quiet           no summary and no warnings\n"
         "      --report FILE     what the merge did, as JSON (- for standard\n"
         "                        output, in place of the summary)\n"
         "      --conflicts FILE  every duplicate whose fields differ from the\n"
         "                        kept row's, as CSV\n"
         "      --coverage FILE   a picture (SVG) of the time each file covers\n"
         "                        and of the output's gaps\n"
         "      --calendar NAME   closed-market time for gaps: fx (default; open\n"
         "                        Sunday 22:00 to Friday 22:00 UTC), weekdays\n"
         "                        (Monday to Friday, UTC) or 24x7\n"
         "      --utc-offset OFF  the files' clock against UTC, e.g. +03:00, -5,\n"
         "                        +0530 (default 0)\n"
         "      --memory SIZE     memory for sorting files whose rows are out of\n"
         "                        time order, e.g. 512M or 2G (default 256M);\n"
         "                        beyond it, sorted parts go to a temporary file\n"
         "  -h, --help            show this help and exit\n"
         "      --version         show the version and exit\n"
         "  --                    end of options: every later argument is a file\n"
         "\n"
         "Warnings go to standard error after the summary: a file with records\n"
         "but no row used, or with more than 1 % of its records after line 1\n"
         "skipped. They do not change the exit status.\n";
}

}  // namespace talvorin::cli
