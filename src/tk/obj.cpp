/*
 * Moves text, numbers and lists between C++ values and Tcl objects. The readers go through get(),
 * so a null handle reads as the empty string. Their conversions pass no interpreter, so a failure
 * leaves its result untouched and is reported by throwing TclError.
 */
#include "tk/obj.h"

#include <climits>

#include "tk/tcl_error.h"

namespace talvorin::tk {

// Tcl measures strings in int.
static auto new_string(std::string_view text) -> Tcl_Obj* {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw TclError("string too long for Tcl");
  return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

Obj::Obj(std::string_view text) : Obj(new_string(text)) {}

auto Obj::get() const -> Tcl_Obj* {
  if (obj_ == nullptr) {
    obj_ = Tcl_NewObj();
    // This is the reference that the destructor drops; later calls return the same object.
    Tcl_IncrRefCount(obj_);
  }
  return obj_;
}

auto Obj::str() const -> std::string {
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(get(), &length);
  return std::string(bytes, static_cast<std::size_t>(length));
}

// Tcl's conversions write their message into an interpreter's result; a
// scratch-free variant builds the same words here.
static auto expected(const char* what, const Obj& value) -> TclError {
  return TclError(std::string("expected ") + what + " but got \"" + value.str() + "\"");
}

auto Obj::to_int() const -> int {
  int value = 0;
  if (Tcl_GetIntFromObj(nullptr, get(), &value) != TCL_OK) throw expected("integer", *this);
  return value;
}

auto Obj::to_double() const -> double {
  double value = 0;
  if (Tcl_GetDoubleFromObj(nullptr, get(), &value) != TCL_OK) {
    throw expected("floating-point number", *this);
  }
  return value;
}

auto Obj::elements() const -> std::vector<Obj> {
  int count = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, get(), &count, &items) != TCL_OK) {
    throw expected("list", *this);
  }
  // Each Obj takes its own reference, so the elements stay valid without the array, which belongs
  // to the list.
  return std::vector<Obj>(items, items + count);
}

auto list_of(const std::vector<std::string>& items) -> Obj {
  Obj result(Tcl_NewListObj(0, nullptr));
  for (const auto& item : items) {
    // Tcl appends only to an unshared list; `result` holds the sole reference here.
    Tcl_ListObjAppendElement(nullptr, result.get(), Obj(item).get());
  }
  return result;
}

}  // namespace talvorin::tk
