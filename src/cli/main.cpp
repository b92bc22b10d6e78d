// talvorin-merge: the merge engine from a terminal, for scripts and batch jobs.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli/cli_arguments.h"
#include "cli/merge_extras.h"
#include "cli/output_notes.h"
#include "cli/output_paths.h"
#include "cli/progress_printer.h"
#include "cli/stamp_shifts.h"
#include "cli/terminal_text.h"
#include "engine/merge_engine.h"
#include "io/output_batch.h"
#include "io/temp_names.h"

namespace {

// Writes `text` to `stream` and flushes it. Returns 0 or an errno value: a
// short write, a failed flush or the stream's error flag from any earlier
// write (a large write goes past the buffer and fails there, leaving nothing
// for the flush to report).
auto print(std::FILE* stream, const std::string& text) -> int {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
    return errno != 0 ? errno : EIO;
  if (std::fflush(stream) != 0) return errno != 0 ? errno : EIO;
  return std::ferror(stream) != 0 ? EIO : 0;
}

// Prints `text`; on a failure, the error for `what` and false.
auto print_checked(std::FILE* stream, const std::string& text, const std::string& what) -> bool {
  const int error = print(stream, text);
  if (error == 0) return true;
  print(stderr, "talvorin-merge: cannot write " + what + ": " + std::strerror(error) + "\n");
  return false;
}

// A left-out -o names standard output only when that is a pipe or a socket:
// to a terminal the rows are not wanted, and a file there was emptied by the
// shell before the merge began, where -o would replace it only once the merge
// is complete, and never while it is still an input being read.
auto output_may_default() -> bool {
  struct stat info {};
  return ::fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

auto run_command(int argc, char** argv) -> int {
  using namespace talvorin::cli;
  // Ctrl-C, SIGTERM, a hang-up or a closed pipe downstream end the program as
  // they would without a handler, once the temporary files that the output
  // and the reports were being built under are removed: a reader that has
  // gone ends it quietly, as it ends cat.
  talvorin::remove_temp_files_on_signals();

  CliArguments args =
      parse_arguments({argv + 1, static_cast<std::size_t>(argc - 1)}, output_may_default());
  if (args.usage_error.empty() && args.action == CliAction::merge)
    args.usage_error = output_files_error(args);
  if (!args.usage_error.empty()) {
    print(stderr, "talvorin-merge: " + escape_controls(args.usage_error) + "\n" +
                      std::string(kUsageLine) + "Try 'talvorin-merge --help' for more.\n");
    return 2;
  }
  if (args.action != CliAction::merge) {
    const bool help = args.action == CliAction::help;
    return print_checked(stdout, help ? help_text() : "talvorin-merge " TALVORIN_VERSION "\n",
                         help ? "the help" : "the version")
               ? 0
               : 1;
  }

  if (!args.quiet &&
      !print_checked(stderr, output_notes(args, ::isatty(STDERR_FILENO) != 0), "the warnings"))
    return 1;

  // "-o -" is standard output, as are its other names. When the output or a
  // report goes there, the summary goes to standard error instead.
  const std::string output = output_path(args.output);
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  const bool show_progress = args.progress.value_or(terminal && !args.quiet);
  ProgressPrinter progress(stderr, !show_progress ? ProgressMode::off
                                   : terminal     ? ProgressMode::terminal
                                                  : ProgressMode::lines);
  MergeExtras extras(args);
  std::FILE* const summary =
      names_standard_output(args.output) || extras.reports_to_standard_output() ? stderr : stdout;
  talvorin::MergeOptions options;
  options.dash_is_stdin = true;
  options.memory_budget = args.memory_budget;
  options.audit = extras.audit();
  options.layouts = input_layouts(args);
  options.encodings = input_encodings(args);
  if (args.clocks) options.clocks = &*args.clocks;
  options.output_form = args.output_form;
  // An input stamped at its bars' close is looked at first, for its timeframe.
  StampShifts shifts = stamp_shifts(args);
  if (!shifts.refusal.empty()) {
    print(stderr, "talvorin-merge: " + escape_controls(shifts.refusal) + "\n");
    return 2;
  }
  options.shifts = std::move(shifts.minutes);
  // The output and every report are finished into the batch and put in
  // place together once all are complete; any failure before leaves every
  // file as it was.
  talvorin::OutputBatch batch;
  std::optional<talvorin::MergeError> error = extras.start();
  options.stage = extras.stage();
  options.first_keys = extras.first_keys();
  if (!error) error = talvorin::run_merge(args.inputs, output, progress, options);
  if (!error) {
    if (!args.report.empty() || !args.conflicts.empty() || !args.coverage.empty())
      progress.start_reports();
    error = extras.finish(progress.summary());
  }
  // Putting the files in place sends a pipe its rows from a temporary file,
  // which may take a while: the progress stays until then, unless the rows
  // go to the terminal it is drawn on.
  if (::isatty(STDOUT_FILENO) != 0) progress.finish();
  if (!error) {
    progress.start_placing();
    error = batch.commit();
  }
  progress.finish();
  if (error) {
    // An input whose timeframe cannot make --timeframe's bars is a usage
    // error; a file in another encoding gets the option that reads it.
    const bool refused = extras.refused(*error);
    const std::string advice =
        error->encoding_hint.empty() ? "" : ": read it with --encoding " + error->encoding_hint;
    print(stderr, "talvorin-merge: " + escape_controls(error->message) + advice + "\n");
    return refused ? 2 : 1;
  }
  if (!print_checked(summary, extras.standard_output(progress.summary_text()), "the summary"))
    return 1;
  const std::string notes = args.quiet ? std::string() : progress.note_lines(args.inputs);
  if (!print_checked(stderr, extras.warnings() + notes, "the warnings")) return 1;
  // The output and the reports are in place: --strict only says that a
  // warning was given.
  return args.strict && (extras.warned() || progress.noted()) ? 3 : 0;
}

}  // namespace

auto main(int argc, char** argv) -> int {
  // Memory may run out where no step of the merge names it (opening a
  // report, say): a message and exit 1 even then, never an abort. The
  // message needs no memory of its own, and the files not yet in place are
  // removed as the stack unwinds.
  try {
    return run_command(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("talvorin-merge: out of memory\n", stderr);
    return 1;
  }
}
