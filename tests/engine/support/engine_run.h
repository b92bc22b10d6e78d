// One merge run for tests that hold the streaming merge and the reference
// merge to the same answers: the engine to run, its failure, output bytes and
// summary, with an audit that records every call.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/support/recording_audit.h"
#include "support/temp_folder.h"

namespace talvorin::testing {

struct Result {
  std::optional<MergeError> error;
  std::string output;
  MergeSummary summary;
};

class SummaryObserver final : public MergeObserver {
 public:
  void on_done(const MergeSummary& s) override { summary = s; }
  MergeSummary summary;
};

using Engine = std::optional<MergeError> (*)(std::span<const std::string>, const std::string&,
                                             MergeObserver&, const MergeOptions&);

inline auto streaming(std::span<const std::string> inputs, const std::string& output,
                      MergeObserver& observer, const MergeOptions& options)
    -> std::optional<MergeError> {
  return run_merge(inputs, output, observer, options);
}

inline auto run(Engine engine, const std::vector<std::string>& inputs, const std::string& output,
                MergeOptions options, RecordingAudit* audit = nullptr) -> Result {
  SummaryObserver observer;
  options.audit = audit;
  Result result;
  result.error = engine(inputs, output, observer, options);
  if (!result.error) result.output = read_bytes(output);
  result.summary = observer.summary;
  return result;
}

}  // namespace talvorin::testing
