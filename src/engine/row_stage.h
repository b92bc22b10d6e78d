// A last stage of the merge in the writer's place: it hears every row kept,
// one at a time in output order, and writes what it makes of them to the
// output itself. The bar builder of --timeframe is one; with none, the kept
// rows are written as they are.
#pragma once

#include <optional>

#include "engine/merge_row.h"
#include "io/merge_error.h"
#include "io/output_file.h"

namespace talvorin {

class RowStage : public RowListener {
 public:
  // Rows come from the start: forget everything heard before. `out` is where
  // the stage writes; null when the output failed to open (the rows still
  // come, to be counted).
  virtual void start(OutputFile* out) = 0;
  // Every row has come: writes what is held; the first failure of a write,
  // or a reason of the stage's own not to put the output in place.
  [[nodiscard]] virtual auto finish() -> std::optional<MergeError> = 0;
  // on_take hears each row kept; on_drop is not told. The rows heard since
  // the last flush stay valid until the next one: rows that stand one after
  // another may be kept as one piece until then.
  virtual void flush() {}
};

}  // namespace talvorin
