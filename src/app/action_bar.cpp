// The action bar: the window's three main commands as animated buttons.
#include "app/data_merger_app.h"

namespace talvorin {

void DataMergerApp::_action_bar() {}

}  // namespace talvorin
