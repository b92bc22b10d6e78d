// What talvorin-merge says before a merge about the file it is to replace,
// when the command line may not say what was meant: an output that is also an
// input (a master file merged into, or a re-run reading its own earlier
// output), and an existing file replaced by the rows of one input (the output
// perhaps forgotten: "-o jan.csv feb.csv"). Either is a real use, so neither
// is refused and neither changes the exit status. The second is said only to
// a person at a terminal: a scheduled job that rebuilds a file from one
// download every day would hear it every day.
#pragma once

#include <string>

#include "cli/cli_arguments.h"

namespace talvorin::cli {

// The notes for `args`, each a line "talvorin-merge: ...\n"; empty when there
// are none. File names are escaped for the terminal. `at_terminal`: standard
// error is one.
auto output_notes(const CliArguments& args, bool at_terminal) -> std::string;

}  // namespace talvorin::cli
