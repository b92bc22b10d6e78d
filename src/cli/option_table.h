// The options of talvorin-merge, one row each, in the manner of Tk's option
// tables: a row names the option's long and short forms and its value, holds
// its help as --help prints it, and says what it sets. The table drives the
// reading of the command line, the missing-value errors and --help, so a new
// option is one row here (and its lines in the manual, the README and the bash
// completion, which tests/cli/option_table_test.cpp checks against the table).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_arguments.h"

namespace talvorin::cli {

// What the options set while the command line is read: the arguments, and
// what the zone options give before every input is known.
struct ArgumentsBeingRead {
  CliArguments parsed;
  bool have_output = false;
  bool options_ended = false;  // after "--"
  std::string zone;  // --zone or --utc-offset
  std::vector<std::pair<std::string, std::string>> zone_of;  // FILE, ZONE
  std::string output_zone;
  // The option that read a list of files from standard input ("--files-from"),
  // or empty: standard input is read once.
  std::string list_from_stdin;
};

struct OptionSpec {
  std::string long_name;  // "--output"; empty for "--", which --help prints as a short one
  std::string short_name;  // "-o"; empty when there is none
  // The value as --help names it ("OUTPUT"); empty for an option without one.
  // An option with a value takes it as the next argument, after "=" (long
  // form) or right after the short form ("-oOUT").
  std::string value_name;
  std::string needs;  // the value in words, for the error when it is missing
  // The help's lines as --help prints them after the option, '\n' between
  // them; a first line that is empty puts the help below the option.
  std::string help;
  // Takes the value (empty for an option without one); may set a usage error.
  void (*set)(ArgumentsBeingRead& read, const std::string& value);
  // An option with a value is given once, unless it may repeat; a switch may
  // always be given again, to no effect.
  bool may_repeat = false;
  // What a second one is refused as ("... is given more than once"): the
  // long form unless named here. Rows that set one thing name it alike.
  std::string given_as = {};

  [[nodiscard]] auto takes_value() const -> bool { return !value_name.empty(); }
  // The name a second one is refused by; empty when it may be given again.
  [[nodiscard]] auto once_name() const -> std::string {
    if (!takes_value() || may_repeat) return {};
    return given_as.empty() ? long_name : given_as;
  }
};

// Every option, in the order --help lists them.
auto option_table() -> std::span<const OptionSpec>;

// Every form of every option, long form first, in the order of the table.
auto option_names() -> std::vector<std::string>;

// The table's rows as --help prints them: the option and its value, and the
// help from column 24; an option and value too wide for that stand on a line
// of their own, so that every help starts in the one column.
auto option_help() -> std::string;

}  // namespace talvorin::cli
