// What the libraries below Tk write on standard error while the window opens.
// Xlib writes the X server's refusal ("Authorization required, but no
// authorization protocol specified") there itself, once per attempt, before
// Tk reports "couldn't connect to display"; the program turns both into one
// line. Standard error goes to a temporary file until release().
#pragma once

#include <string>

namespace talvorin {

class ErrorOutputCapture {
 public:
  ErrorOutputCapture();
  ~ErrorOutputCapture();
  ErrorOutputCapture(const ErrorOutputCapture&) = delete;
  auto operator=(const ErrorOutputCapture&) -> ErrorOutputCapture& = delete;

  // Gives standard error back and returns what was written meanwhile; empty
  // after the first call, or when standard error could not be taken.
  auto release() -> std::string;

 private:
  int saved_ = -1;  // the original standard error
  int captured_ = -1;  // the temporary file standing in for it
};

// The first line of `text` that holds more than blanks, without its end; empty if none.
auto first_line(const std::string& text) -> std::string;

}  // namespace talvorin
