// Obj: an owning handle on one Tcl_Obj (reference counted), and the
// conversions that turn C++ values into Tcl words and back. Every argument of
// a Tcl call becomes one Obj, so data is never parsed as script.
#pragma once

#include <tcl.h>

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvorin::tk {

class Obj {
 public:
  Obj() = default;  // holds nothing; passes as the empty string
  // Takes a reference on `obj` (which may be null).
  explicit Obj(Tcl_Obj* obj) : obj_(obj) {
    if (obj_ != nullptr) Tcl_IncrRefCount(obj_);
  }
  Obj(std::string_view text);
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(const char* text) : Obj(std::string_view(text)) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Obj(T value) : Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value))) {}
  Obj(bool value) : Obj(Tcl_NewBooleanObj(value ? 1 : 0)) {}
  Obj(double value) : Obj(Tcl_NewDoubleObj(value)) {}

  Obj(const Obj& other) : Obj(other.obj_) {}
  Obj(Obj&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  auto operator=(Obj other) noexcept -> Obj& {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~Obj() {
    if (obj_ != nullptr) Tcl_DecrRefCount(obj_);
  }

  // The object itself, creating an empty string object for a null handle.
  [[nodiscard]] auto get() const -> Tcl_Obj*;

  // Readers; each throws TclError when the value does not have that form.
  [[nodiscard]] auto str() const -> std::string;
  [[nodiscard]] auto to_int() const -> int;
  [[nodiscard]] auto to_double() const -> double;
  [[nodiscard]] auto elements() const -> std::vector<Obj>;

 private:
  mutable Tcl_Obj* obj_ = nullptr;
};

// A Tcl list built element by element from objects, e.g. list("CSV Files", "*.csv").
template <class... Args>
  requires(sizeof...(Args) > 0)
auto list(const Args&... items) -> Obj {
  const Obj objs[] = {Obj(items)...};
  Tcl_Obj* raw[sizeof...(items)];
  for (std::size_t i = 0; i < sizeof...(items); ++i) raw[i] = objs[i].get();
  return Obj(Tcl_NewListObj(static_cast<int>(sizeof...(items)), raw));
}

// A Tcl list of texts.
auto list_of(const std::vector<std::string>& items) -> Obj;

// The packer's two-sided padding, {before after}.
inline auto pad(int before, int after) -> Obj { return list(before, after); }

}  // namespace talvorin::tk
