// Poster: carries closures from any thread to the interpreter's thread, where
// they run one by one from its event loop, in the order they were posted
// (Tcl_ThreadQueueEvent at the tail, then Tcl_ThreadAlert). A closure posted
// after the interpreter was deleted, or after the last Tk main window was
// destroyed, is dropped unrun, so late work never meets a dead window.
#pragma once

#include <tcl.h>

#include <functional>
#include <memory>

namespace talvorin::tk {

class Poster {
 public:
  // Safe to call from any thread, also concurrently; never blocks on the
  // event loop.
  void post(std::function<void()> closure) const;

 private:
  friend class Interp;
  Poster(Tcl_Interp* interp, Tcl_ThreadId thread, std::shared_ptr<bool> alive)
      : interp_(interp), thread_(thread), alive_(std::move(alive)) {}

  Tcl_Interp* interp_;
  Tcl_ThreadId thread_;
  std::shared_ptr<bool> alive_;  // read on the interpreter's thread only
};

}  // namespace talvorin::tk
