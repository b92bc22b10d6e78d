// The merge job: MERGE & SAVE's command and the worker that runs the merge.
#include "app/data_merger_app.h"

namespace talvorin {

void DataMergerApp::merge_files() {}

void DataMergerApp::_do_merge(const MergeRequest& /*request*/) {}

}  // namespace talvorin
