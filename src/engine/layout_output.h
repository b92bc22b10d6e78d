// The output of a merge written in an output form other than the plain one
// (MergeOptions::output_form): every row taken is heard here with its key,
// rewritten by a LayoutWriter and passed on in pieces, and the audit, if
// any, hears what it would hear without it. The plain output takes the rows'
// bytes as they stand instead (PieceSink), and never comes here.
#pragma once

#include <string>

#include "engine/merge_row.h"
#include "merge/layout_writer.h"

namespace talvorin {

class LayoutOutput final : public RowListener {
 public:
  // `out` takes the bytes written; `audit` (may be null) hears every row
  // taken, when `audit_hears_taken`, and every row dropped.
  LayoutOutput(const OutputForm& form, PieceSink& out, RowListener* audit, bool audit_hears_taken)
      : writer_(form), out_(out), audit_(audit), audit_hears_taken_(audit_hears_taken) {}

  // The header, if the form has one: first, and again when the output
  // starts over.
  void start() {
    pending_ = writer_.header();
    flush();
  }

  // Where the bytes of the rows taken at once would go: nowhere, for each
  // is heard with its key and written anew.
  auto unused_pieces() -> PieceSink& { return unused_; }

  void on_take(const MergeRow& row) override {
    write(row);
    if (audit_hears_taken_) audit_->on_take(row);
  }
  void on_drop(const MergeRow& dropped, const MergeRow& kept) override {
    if (audit_ != nullptr) audit_->on_drop(dropped, kept);
  }

  // The first row of a span, which the audit hears apart.
  void write(const MergeRow& row) { writer_.append(pending_, row.bytes, row.key); }

  // The rows written since the last flush go on.
  void flush() {
    out_.write(pending_);
    out_.flush();
    pending_.clear();
  }

 private:
  class Unused final : public PieceSink {
    void emit(std::string_view /*piece*/) override {}
  };

  LayoutWriter writer_;
  PieceSink& out_;
  RowListener* audit_;
  bool audit_hears_taken_;
  std::string pending_;
  Unused unused_;
};

}  // namespace talvorin
