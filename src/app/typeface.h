// The one type face of the window, as Tk font descriptions.
#pragma once

#include "tk/obj.h"

namespace talvorin {

// {"Courier New" size} or {"Courier New" size bold}.
inline auto font(int size, bool bold = false) -> tk::Obj {
  return bold ? tk::list("Courier New", size, "bold") : tk::list("Courier New", size);
}

}  // namespace talvorin
