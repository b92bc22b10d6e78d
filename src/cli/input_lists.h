// Lists of input files, for queues longer than a command line holds
// (--files-from, --files0-from): read from a file or standard input and split
// into paths, each taken as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvorin::cli {

enum class ListSeparator {
  line,  // one path a line, LF or CR LF; empty lines skipped
  nul,  // paths ended by NUL bytes (find -print0); empty ones skipped
};

// The paths of a list's bytes, in order. A NUL in a list of lines is an
// error (a path cannot hold one: the list was meant for --files0-from).
struct SplitList {
  std::vector<std::string> paths;
  std::string error;  // empty when the list can be used
};
auto split_input_list(std::string_view bytes, ListSeparator separator) -> SplitList;

// The bytes of the list file `path`, "-" for standard input; nothing, with the
// reason in `error` ("cannot read: No such file or directory"), when it cannot
// be read.
auto read_input_list(const std::string& path, std::string& error) -> std::optional<std::string>;

}  // namespace talvorin::cli
