// The one error type of the merge engine. Errors are values: the engine never
// throws and never prints; the window and the command line turn them into text.
#pragma once

#include <string>
#include <utility>

namespace talvorin {

struct MergeError {
  // A complete sentence for the user that names the file and says what went
  // wrong and where, e.g. "data.csv: invalid UTF-8 byte 0xFF at offset 1234".
  std::string message;
};

}  // namespace talvorin
