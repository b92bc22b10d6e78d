// Paths that name one of the process's own open descriptors: /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N (also by the
// process's number, and /proc/thread-self/fd/N). Opening such a path would
// follow the descriptor's link text, which for a pipe or a deleted file is no
// path at all; the descriptor itself is what the user means.
#pragma once

#include <string_view>

namespace talvorin {

// The descriptor that `path` names, or -1 when it names none.
auto descriptor_named_by(std::string_view path) -> int;

}  // namespace talvorin
