// The file queue: the drop zone, the queued-files panel and the commands that
// fill and empty the queue.
#include "app/data_merger_app.h"

namespace talvorin {

void DataMergerApp::_dropzone() {}

void DataMergerApp::_draw_dropzone(bool /*hovered*/) {}

void DataMergerApp::_file_panel() {}

void DataMergerApp::_refresh_file_count() {}

void DataMergerApp::add_files() {}

auto DataMergerApp::_fmt_size(std::uint64_t /*b*/) -> std::string { return {}; }

void DataMergerApp::clear_files() {}

void DataMergerApp::_remove_selected() {}

}  // namespace talvorin
