// A row told to an audit as the merge tells it (its key, its bytes ending in
// the line end), for tests that tell an audit rows without a merge.
#pragma once

#include <string>

#include "engine/row_by_row_audit.h"

namespace talvorin::report {

// `row` as the merge has it, its bytes held in `bytes`.
inline auto told_row(const AuditRow& row, std::string& bytes) -> MergeRow {
  bytes.assign(row.text).append(kLineEnd);
  return {row.time.key(), row.input, row.line, bytes};
}

}  // namespace talvorin::report
