// Interp: one Tcl interpreter with Tk loaded, owned for its lifetime. Calls go
// as argument vectors (one Obj per word, Tcl_EvalObjv); C++ callables become
// Tcl commands and event bindings. Everything here runs on the thread that
// created the Interp, except Poster (see poster.h).
#pragma once

#include <tcl.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tk/obj.h"
#include "tk/poster.h"

namespace talvorin::tk {

// A command body: takes the words after the command name, returns the result.
using ObjCommand = std::function<Obj(const std::vector<Obj>& args)>;

class Interp {
 public:
  // Tcl_FindExecutable, the system encoding for file names
  // (file_name_encoding.h), Tcl_CreateInterp, Tcl_Init, Tk_Init. `app_name` names
  // the application for the window system (its class is the name
  // capitalised). Throws TclError when Tcl or Tk cannot start, e.g. without a
  // display.
  explicit Interp(std::string_view app_name = "tk");
  ~Interp();
  Interp(const Interp&) = delete;
  auto operator=(const Interp&) -> Interp& = delete;

  [[nodiscard]] auto raw() const -> Tcl_Interp* { return interp_; }

  // Runs one command, each argument one word, at global level, and returns its
  // result: tk.call("pack", w, "-fill", "x", "-pady", pad(24, 0)).
  template <class... Args>
  auto call(const Args&... args) -> Obj {
    const Obj words[] = {Obj(args)...};
    return call_objv(words);
  }
  auto call_objv(std::span<const Obj> words) -> Obj;

  // Registers `body` as the Tcl command `name`, replacing any command of that
  // name. The interpreter owns the callable and destroys it when the command
  // is deleted. A C++ exception from `body` becomes a Tcl error.
  void create_command(const std::string& name, ObjCommand body);
  void create_command(const std::string& name, std::function<void()> body);
  // Registers `body` under a fresh name and returns that name.
  auto callback(std::function<void()> body) -> std::string;

  // bind widget event {callback}: `body` runs on each such event.
  void bind(const Obj& widget, const std::string& event, std::function<void()> body);

  // A handle that other threads use to run closures on this thread.
  [[nodiscard]] auto poster() const -> Poster;

 private:
  Tcl_Interp* interp_ = nullptr;
  std::shared_ptr<bool> alive_;  // false once the interpreter is deleted
  unsigned next_callback_ = 0;
};

// The path of the child `name` of the widget `parent`: ".a" under ".", ".a.b" under ".a".
auto child_path(std::string_view parent, std::string_view name) -> std::string;

}  // namespace talvorin::tk
