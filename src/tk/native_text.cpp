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

auto readable(std::string_view tcl_text) -> std::string {
  // A kept byte is U+DC80..U+DCFF: ED B2 80 to ED B3 BF in Tcl's form. A low
  // surrogate in that range that follows a high one (ED A0..AF) is the second
  // half of a character beyond the Basic Multilingual Plane and stays.
  const auto byte = [&](std::size_t i) {
    return i < tcl_text.size() ? static_cast<unsigned char>(tcl_text[i]) : 0u;
  };
  std::string text;
  text.reserve(tcl_text.size());
  for (std::size_t i = 0; i < tcl_text.size(); ++i) {
    if (byte(i) == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xAF && byte(i + 3) == 0xED) {
      text += tcl_text.substr(i, 6);
      i += 5;
    } else if (byte(i) == 0xED && (byte(i + 1) == 0xB2 || byte(i + 1) == 0xB3) &&
               byte(i + 2) != 0) {
      text += "\uFFFD";
      i += 2;
    } else {
      text += tcl_text[i];
    }
  }
  return text;
}

}  // namespace talvorin::tk
