// Closures that arrive after the main window was destroyed are dropped, so a
// worker's late update never meets a dead window. Its own program, since it
// destroys the main window.
#include <gtest/gtest.h>

#include <thread>

#include "tk/interp.h"

namespace talvorin::tk {
namespace {

TEST(PosterAfterClose, ClosuresForADestroyedWindowAreDropped) {
  Interp interp;
  bool before = false;
  bool after = false;
  const Poster poster = interp.poster();
  poster.post([&before]() { before = true; });
  interp.call("update");
  ASSERT_TRUE(before);

  interp.call("destroy", ".");
  std::thread([&poster, &after]() { poster.post([&after]() { after = true; }); }).join();
  Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
  Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
  EXPECT_FALSE(after);
}

}  // namespace
}  // namespace talvorin::tk
