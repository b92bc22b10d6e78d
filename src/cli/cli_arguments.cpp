// See cli_arguments.h.
#include "cli/cli_arguments.h"

#include <cctype>
#include <limits>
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

  for (std::size_t i = 0; i < args.size() && parsed.usage_error.empty(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || !arg.starts_with('-') || arg == "-") {
      parsed.inputs.emplace_back(arg);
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
  return parsed;
}

auto help_text() -> std::string {
  return "Usage: talvorin-merge -o OUTPUT FILE...\n"
         "Merges price-candle CSV files into OUTPUT: rows sorted by date and time,\n"
         "only the first row of each date and time kept.\n"
         "\n"
         "  -o, --output OUTPUT  the file to write; an existing file is replaced\n"
         "                       only once the new one is complete\n"
         "      --memory SIZE    memory for sorting files whose rows are out of time\n"
         "                       order, e.g. 512M or 2G (default 256M); beyond it,\n"
         "                       sorted parts go to a temporary file\n"
         "  -h, --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "  --                   end of options: every later argument is a file\n";
}

}  // namespace talvorin::cli
