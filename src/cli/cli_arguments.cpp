// See cli_arguments.h.
#include "cli/cli_arguments.h"

#include <string_view>

namespace talvorin::cli {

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
         "  -h, --help           show this help and exit\n"
         "      --version        show the version and exit\n"
         "  --                   end of options: every later argument is a file\n";
}

}  // namespace talvorin::cli
