// One merge run for tests that hold the streaming merge and the reference
// merge to the same answers: the engine to run, its failure, output bytes and
// summary, with an audit that records every call; and the comparison of the
// two on one set of inputs.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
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

// The counts of two summaries are the same.
inline auto same(const MergeSummary& a, const MergeSummary& b) -> bool {
  return a.loaded == b.loaded && a.dupes == b.dupes && a.merged == b.merged;
}

// The streaming merge of `inputs` with `options` gives the reference merge's
// output, counts and audit calls, and without an audit (which may let it take
// another way) the same output and counts. Outputs go to `folder`.
inline void expect_as_reference(const std::vector<std::string>& inputs, const TempFolder& folder,
                                const MergeOptions& options) {
  RecordingAudit reference_audit(inputs.size());
  RecordingAudit stream_audit(inputs.size());
  const Result reference =
      run(run_reference_merge, inputs, folder.at("reference.csv"), options, &reference_audit);
  const Result stream = run(streaming, inputs, folder.at("stream.csv"), options, &stream_audit);
  ASSERT_EQ(reference.error, std::nullopt);
  ASSERT_EQ(stream.error, std::nullopt);
  EXPECT_EQ(stream.output, reference.output);
  EXPECT_TRUE(same(stream.summary, reference.summary));
  EXPECT_EQ(stream_audit.rows, reference_audit.rows);
  EXPECT_EQ(stream_audit.per_input, reference_audit.per_input);
  const Result quiet = run(streaming, inputs, folder.at("quiet.csv"), options);
  ASSERT_EQ(quiet.error, std::nullopt);
  EXPECT_EQ(quiet.output, reference.output);
  EXPECT_TRUE(same(quiet.summary, reference.summary));
}

}  // namespace talvorin::testing
