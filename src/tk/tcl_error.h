// The one error type of the Tk layer: a Tcl call that did not return TCL_OK,
// carrying the interpreter's own message.
#pragma once

#include <stdexcept>
#include <string>

namespace talvorin::tk {

class TclError : public std::runtime_error {
 public:
  explicit TclError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace talvorin::tk
