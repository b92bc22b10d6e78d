// The one error type of the merge engine. Errors are values: the engine never
// throws and never prints; the window and the command line turn them into text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace talvorin {

struct MergeError {
  enum class Kind : std::uint8_t {
    fault,  // a file or the system failed: the file named is the one at fault
    out_of_memory,  // memory ran out; no fault of the file named
  };

  // A complete sentence for the user that names the file and says what went
  // wrong and where, e.g. "data.csv: invalid UTF-8 byte 0xFF at offset 1234".
  std::string message;
  Kind kind = Kind::fault;
  // Text in another encoding than the one it was read in: the encoding it
  // plainly is (its name for --encoding), for a program that can read it so
  // to say; empty otherwise.
  std::string encoding_hint = {};

  // "<path>: out of memory while <doing>".
  static auto out_of_memory(std::string_view path, std::string_view doing) -> MergeError {
    std::string message(path);
    message += ": out of memory while ";
    message += doing;
    return {std::move(message), Kind::out_of_memory};
  }
};

}  // namespace talvorin
