// The files talvorin-merge writes, checked against each other and against the
// inputs before any work: by what they are (device and inode, or for a file
// not there yet its folder with links resolved and its name), not by how they
// were typed. Standard output, under any of its names ("-", /dev/stdout,
// /dev/fd/1, /proc/self/fd/1), is one place that one of them may use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "cli/cli_arguments.h"

namespace talvorin::cli {

// Whether `path`, given to an output option, names standard output.
auto names_standard_output(const std::string& path) -> bool;

// The path to open for a file that an output option names: "/dev/stdout" for
// "-", else `path` as given (the file layer writes the other names of
// standard output through the descriptor itself).
auto output_path(const std::string& path) -> std::string;

// Why the files of `args` cannot be written as asked, as a usage error: two of
// -o, --report, --conflicts and --coverage on standard output or on one file,
// or a report on an input. Empty when they can. -o may be an input: the merge
// reads every input before the output replaces it.
auto output_files_error(const CliArguments& args) -> std::string;

// The position in the queue (from 0) of the first input that is the file -o
// names, by what it is; nothing when none is, or -o is standard output.
auto output_input_position(const CliArguments& args) -> std::optional<std::size_t>;

}  // namespace talvorin::cli
