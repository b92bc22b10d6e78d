// The app names its colours through this header; the palette itself lives
// with the widgets (widgets/palette.h), which draw with it too.
#pragma once

#include "widgets/palette.h"
