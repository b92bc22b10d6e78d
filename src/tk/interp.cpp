/*
 * Starts a Tcl/Tk interpreter and carries calls both ways across the C boundary. Calls into Tcl
 * evaluate word lists and turn a failed status into a TclError; calls out of it reach C++ bodies
 * through run_command, which turns exceptions back into Tcl errors. Callbacks and bindings all end
 * in create_command, which hands the body to Tcl.
 */
#include "tk/interp.h"

#include <tk.h>

#include <climits>
#include <exception>
#include <utility>

#include "tk/file_name_encoding.h"
#include "tk/tcl_error.h"

namespace talvorin::tk {

Interp::Interp(std::string_view app_name) : alive_(std::make_shared<bool>(true)) {
  Tcl_FindExecutable(nullptr);
  // Must follow Tcl_FindExecutable, which sets a system encoding of its own, and precede Tcl_Init,
  // which already reads files by name.
  choose_file_name_encoding();
  interp_ = Tcl_CreateInterp();
  // Tk takes the application's name and class from argv0.
  Tcl_SetVar2Ex(interp_, "argv0", nullptr, Obj(app_name).get(), TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
    // Copied first, because the result string belongs to the interpreter deleted next.
    std::string message = Tcl_GetStringResult(interp_);
    Tcl_DeleteInterp(interp_);
    throw TclError(message);
  }
}

// The flag given to posters turns false before the interpreter goes.
Interp::~Interp() {
  *alive_ = false;
  Tcl_DeleteInterp(interp_);
}

auto Interp::call_objv(std::span<const Obj> words) -> Obj {
  if (words.size() > static_cast<std::size_t>(INT_MAX)) throw TclError("too many words");
  std::vector<Tcl_Obj*> raw;
  raw.reserve(words.size());
  for (const auto& word : words) raw.push_back(word.get());
  if (Tcl_EvalObjv(interp_, static_cast<int>(raw.size()), raw.data(), TCL_EVAL_GLOBAL) != TCL_OK) {
    throw TclError(Tcl_GetStringResult(interp_));
  }
  return Obj(Tcl_GetObjResult(interp_));
}

// Trampolines between Tcl's C callbacks and the owned std::function.
static auto run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
    -> int {
  // No exception may leave this function: its caller is Tcl's C code.
  const auto& body = *static_cast<ObjCommand*>(data);
  try {
    // objv[0] is the command's own name, so the body gets only what follows it.
    std::vector<Obj> args(objv + 1, objv + objc);
    Obj result = body(args);
    Tcl_SetObjResult(interp, result.get());
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, Obj(e.what()).get());
  } catch (...) {
    Tcl_SetObjResult(interp, Obj("unknown C++ exception").get());
  }
  return TCL_ERROR;
}

static void delete_command(ClientData data) { delete static_cast<ObjCommand*>(data); }

void Interp::create_command(const std::string& name, ObjCommand body) {
  // Tcl owns this copy from here on and frees it through delete_command when the command or the
  // interpreter is deleted.
  auto* owned = new ObjCommand(std::move(body));
  Tcl_CreateObjCommand(interp_, name.c_str(), run_command, owned, delete_command);
}

void Interp::create_command(const std::string& name, std::function<void()> body) {
  create_command(name, ObjCommand([body = std::move(body)](const std::vector<Obj>&) {
                   body();
                   return Obj();
                 }));
}

auto Interp::callback(std::function<void()> body) -> std::string {
  std::string name = "::talvorin_callback_" + std::to_string(next_callback_++);
  create_command(name, std::move(body));
  return name;
}

void Interp::bind(const Obj& widget, const std::string& event, std::function<void()> body) {
  // The script is a generated command name alone: nothing in it comes from data.
  call("bind", widget, event, callback(std::move(body)));
}

// Records the calling thread, so call this on the interpreter's own thread.
auto Interp::poster() const -> Poster { return Poster(interp_, Tcl_GetCurrentThread(), alive_); }

auto child_path(std::string_view parent, std::string_view name) -> std::string {
  // The root "." already ends in the separator: "." and "a" give ".a", while ".a" and "b" give
  // ".a.b".
  std::string path(parent);
  if (path != ".") path += '.';
  path += name;
  return path;
}

}  // namespace talvorin::tk
