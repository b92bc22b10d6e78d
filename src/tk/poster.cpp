#include "tk/poster.h"

#include <tk.h>

#include <exception>
#include <memory>

#include "tk/obj.h"

namespace talvorin::tk {

namespace {

struct Payload {
  Tcl_Interp* interp;
  std::function<void()> closure;
  std::shared_ptr<bool> alive;
};

// Tcl allocates and frees the event itself (ckalloc/ckfree) and knows nothing
// of C++ objects, so the event carries a pointer to a heap payload.
struct ClosureEvent {
  Tcl_Event header;  // must come first: Tcl sees only this
  Payload* payload;
};

auto run_closure(Tcl_Event* event, int flags) -> int {
  if ((flags & TCL_WINDOW_EVENTS) == 0) return 0;  // leave it queued for a full event pass
  std::unique_ptr<Payload> payload(reinterpret_cast<ClosureEvent*>(event)->payload);
  if (!*payload->alive || Tk_GetNumMainWindows() == 0) return 1;
  try {
    payload->closure();
  } catch (const std::exception& e) {
    Tcl_SetObjResult(payload->interp, Obj(e.what()).get());
    Tcl_BackgroundException(payload->interp, TCL_ERROR);
  }
  return 1;
}

}  // namespace

void Poster::post(std::function<void()> closure) const {
  // The payload first: its allocation may throw, and the event must not be
  // left behind when it does.
  auto payload = std::make_unique<Payload>(Payload{interp_, std::move(closure), alive_});
  auto* event = reinterpret_cast<ClosureEvent*>(ckalloc(sizeof(ClosureEvent)));
  event->header.proc = run_closure;
  event->header.nextPtr = nullptr;
  event->payload = payload.release();
  Tcl_ThreadQueueEvent(thread_, &event->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(thread_);
}

}  // namespace talvorin::tk
