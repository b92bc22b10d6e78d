// See output_notes.h.
#include "cli/output_notes.h"

#include <sys/stat.h>

#include "cli/output_paths.h"
#include "cli/terminal_text.h"

namespace talvorin::cli {

namespace {

// An existing regular file with something in it: what a replacement loses.
auto holds_something(const std::string& path) -> bool {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

auto output_notes(const CliArguments& args, bool at_terminal) -> std::string {
  const std::size_t count = args.inputs.size();
  const std::string output = escape_controls(args.output);
  if (const auto at = output_input_position(args)) {
    // Alone, it is only rewritten; among others, queue order decides.
    if (count == 1) return {};
    return "talvorin-merge: " + output + " is also input " + std::to_string(*at + 1) + " of " +
           std::to_string(count) + "; " +
           (*at + 1 < count ? "its rows win over later inputs'"
                            : "earlier inputs' rows win over its") +
           " (queue order)\n";
  }
  if (at_terminal && count == 1 && !names_standard_output(args.output) &&
      holds_something(args.output)) {
    const std::string input = escape_controls(args.inputs.front());
    return "talvorin-merge: " + output + " is replaced by the rows of one input, " + input +
           "; to add them to it, name it as an input too: -o " + output + " " + output + " " +
           input + "\n";
  }
  return {};
}

}  // namespace talvorin::cli
