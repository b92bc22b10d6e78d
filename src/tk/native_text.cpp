#include "tk/native_text.h"

#include <tcl.h>

#include <climits>

#include "tk/tcl_error.h"

namespace talvorin::tk {

// Tcl_DString owner for the length of one conversion.
namespace {
class DString {
 public:
  DString() { Tcl_DStringInit(&ds_); }
  ~DString() { Tcl_DStringFree(&ds_); }
  DString(const DString&) = delete;
  auto operator=(const DString&) -> DString& = delete;
  auto get() -> Tcl_DString* { return &ds_; }
  [[nodiscard]] auto str() -> std::string {
    return std::string(Tcl_DStringValue(&ds_), static_cast<std::size_t>(Tcl_DStringLength(&ds_)));
  }

 private:
  Tcl_DString ds_;
};

auto checked_length(std::string_view text) -> int {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw TclError("string too long for Tcl");
  return static_cast<int>(text.size());
}
}  // namespace

auto to_native(std::string_view tcl_text) -> std::string {
  DString out;
  Tcl_UtfToExternalDString(nullptr, tcl_text.data(), checked_length(tcl_text), out.get());
  return out.str();
}

auto from_native(std::string_view native) -> std::string {
  DString out;
  Tcl_ExternalToUtfDString(nullptr, native.data(), checked_length(native), out.get());
  return out.str();
}

}  // namespace talvorin::tk
