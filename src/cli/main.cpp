// talvorin-merge: the merge engine from a terminal, for scripts and batch jobs.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_arguments.h"
#include "cli/merge_extras.h"
#include "cli/progress_printer.h"
#include "cli/terminal_text.h"
#include "engine/merge_engine.h"
#include "io/descriptor_path.h"
#include "io/temp_names.h"

namespace {

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

auto main(int argc, char** argv) -> int {
  using namespace talvorin::cli;
  // Ctrl-C, SIGTERM, a hang-up or a closed pipe downstream end the program as
  // they would without a handler, once a temporary file that the output was
  // being built under is removed: a reader that has gone ends it quietly, as
  // it ends cat.
  talvorin::remove_temp_files_on_signals();

  const CliArguments args = parse_arguments({argv + 1, static_cast<std::size_t>(argc - 1)});
  if (!args.usage_error.empty()) {
    print(stderr, "talvorin-merge: " + escape_controls(args.usage_error) + "\n" +
                      std::string(kUsageLine) + "Try 'talvorin-merge --help' for more.\n");
    return 2;
  }
  if (args.action != CliAction::merge) {
    print(stdout,
          args.action == CliAction::help ? help_text() : "talvorin-merge " TALVORIN_VERSION "\n");
    return 0;
  }

  // "-o -" is standard output. When the output goes there, under any of its
  // names, the summary goes to standard error instead.
  const std::string output = args.output == "-" ? "/dev/stdout" : args.output;
  std::FILE* const summary =
      talvorin::descriptor_named_by(output) == STDOUT_FILENO ? stderr : stdout;
  ProgressPrinter progress(::isatty(STDERR_FILENO) ? stderr : nullptr);
  MergeExtras extras(args);
  talvorin::MergeOptions options;
  options.dash_is_stdin = true;
  options.memory_budget = args.memory_budget;
  options.audit = extras.audit();
  options.layouts = input_layouts(args);
  if (args.clocks) options.clocks = &*args.clocks;
  std::optional<talvorin::MergeError> error = extras.start();
  if (!error) error = talvorin::run_merge(args.inputs, output, progress, options);
  if (!error) error = extras.finish(progress.summary());
  if (error) {
    print(stderr, "Error: " + escape_controls(error->message) + "\n");
    return 1;
  }
  print(summary, extras.standard_output(progress.summary_text()));
  if (std::fflush(summary) != 0) {
    print(stderr, std::string("Error: cannot write the summary: ") + std::strerror(errno) + "\n");
    return 1;
  }
  print(stderr, extras.warnings());
  // The output and the reports are in place: --strict only says that a
  // warning was given.
  return args.strict && extras.warned() ? 3 : 0;
}
