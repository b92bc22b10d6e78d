// What talvorin-merge prints of a merge: progress lines while it runs (the
// file being read, then each phase) and the summary of counts at the end.
#pragma once

#include <cstdio>
#include <string>

#include "engine/merge_engine.h"

namespace talvorin::cli {

class ProgressPrinter final : public MergeObserver {
 public:
  // Progress goes to `progress`; none is written when it is null.
  explicit ProgressPrinter(std::FILE* progress) : progress_(progress) {}

  void on_file(std::size_t index, std::size_t count, std::string_view path) override;
  void on_phase(MergePhase phase) override;
  void on_done(const MergeSummary& summary) override { summary_ = summary; }
  [[nodiscard]] auto summary() const -> const MergeSummary& { return summary_; }

  // The three counts of the finished merge, one per line, labels padded to
  // twelve characters so that the colons line up.
  [[nodiscard]] auto summary_text() const -> std::string;

 private:
  void print_progress(const std::string& line);

  std::FILE* progress_;
  MergeSummary summary_;
};

}  // namespace talvorin::cli
