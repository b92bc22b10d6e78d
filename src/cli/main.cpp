// talvorin-merge: the merge engine from a terminal, for scripts and batch jobs.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_arguments.h"
#include "cli/merge_extras.h"
#include "cli/merge_report.h"
#include "merge/merge_engine.h"

namespace {

void print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace

auto main(int argc, char** argv) -> int {
  using namespace talvorin::cli;
  // A FIFO output whose reader has gone then fails the write instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  const CliArguments args = parse_arguments({argv + 1, static_cast<std::size_t>(argc - 1)});
  if (!args.usage_error.empty()) {
    print(stderr, "talvorin-merge: " + args.usage_error +
                      "\nUsage: talvorin-merge -o OUTPUT FILE...\nTry 'talvorin-merge --help' for more.\n");
    return 2;
  }
  if (args.action != CliAction::merge) {
    print(stdout, args.action == CliAction::help ? help_text() : "talvorin-merge " TALVORIN_VERSION "\n");
    return 0;
  }

  MergeReport report(::isatty(STDERR_FILENO) ? stderr : nullptr);
  MergeExtras extras(args);
  talvorin::MergeOptions options;
  options.memory_budget = args.memory_budget;
  options.audit = extras.audit();
  std::optional<talvorin::MergeError> error = extras.start();
  if (!error) error = talvorin::run_merge(args.inputs, args.output, report, options);
  if (!error) error = extras.finish(report.summary());
  if (error) {
    print(stderr, "Error: " + error->message + "\n");
    return 1;
  }
  print(stdout, extras.standard_output(report.summary_text()));
  if (std::fflush(stdout) != 0) {
    print(stderr, std::string("Error: cannot write the summary: ") + std::strerror(errno) + "\n");
    return 1;
  }
  print(stderr, extras.warnings());
  return 0;
}
