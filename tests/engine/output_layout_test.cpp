// Merges written in other output forms: what is written, merged again with
// the same layout, gives the default output's bytes, for every layout form,
// with a header or without and either line end; the streaming merge and the
// reference merge write the same bytes; an epoch is the instant on any clock;
// the header comes once when the merge starts again; the audit hears the
// same rows as without.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clock/input_clock.h"
#include "clock/time_zone.h"
#include "engine/merge_engine.h"
#include "engine/reference_merge.h"
#include "engine/support/engine_run.h"
#include "engine/support/recording_audit.h"
#include "merge/candle_layout.h"
#include "merge/layout_writer.h"
#include "merge/support/named_layout.h"
#include "support/temp_folder.h"

namespace talvorin {
namespace {

using testing::named;
using testing::read_bytes;
using testing::RecordingAudit;
using testing::TempFolder;

// In time order, with CR LF: a duplicate of the other input's row, fields
// after the seventh (one quoted for its comma, one for a double quote, one
// holding a line end), a leap day, the turn of a year.
const std::string kInOrder =
    "2024.02.28,23:59,1.10,1.20,1.00,1.15,100\r\n"
    "2024.02.29,00:00,1.15,1.25,1.05,1.20,200,\"a,b\"\r\n"
    "2024.02.29,09:30,1.20,1.30,1.10,1.25,300,\"say \"\"hi\"\"\",\"x\r\ny\"\r\n"
    "2024.12.31,23:59,2,3,1,2.5,0\r\n"
    "2025.01.01,00:00,2.5,3,2,2.75,17,extra,fields\r\n";
// Out of time order (the merge starts again with it in runs), LF, a header
// line that is skipped, a row that repeats the first input's.
const std::string kOutOfOrder =
    "Date,Time,Open,High,Low,Close,Volume\n"
    "2024.06.01,12:00,5,6,4,5.5,1\n"
    "1999.01.01,00:00,0.5,0.6,0.4,0.55,9\n"
    "2024.02.29,09:30,9,9,9,9,9\n"
    "1970.01.01,00:01,.5,1.,2,3,4\n";

auto form_of(std::string_view layout, bool header, LineEnd end) -> OutputForm {
  OutputForm form;
  form.layout = named(layout).layout;
  form.header = header;
  form.line_end = end;
  return form;
}

auto merge(testing::Engine engine, const std::vector<std::string>& inputs,
           const std::string& output, const MergeOptions& options) -> std::string {
  const testing::Result result = testing::run(engine, inputs, output, options);
  EXPECT_FALSE(result.error.has_value()) << (result.error ? result.error->message : "");
  return result.output;
}

// The inputs and their default output, once; then each form: the inputs
// merged in it, merged again read in its layout, give the default output's
// bytes, and the streaming and the reference merge write the same in it.
class RoundTrip {
 public:
  RoundTrip()
      : inputs_(folder_.write_inputs({kInOrder, kOutOfOrder})),
        plain_(merge(testing::streaming, inputs_, folder_.at("plain.csv"), {})) {}

  void check(const OutputForm& form, const std::string& name, bool with_reference) const {
    MergeOptions options;
    options.output_form = form;
    const std::string written = merge(testing::streaming, inputs_, folder_.at("form.csv"), options);
    if (with_reference) {
      EXPECT_EQ(merge(run_reference_merge, inputs_, folder_.at("reference.csv"), options), written)
          << name;
    }
    MergeOptions again;
    again.layouts = {InputLayout{false, form.layout}};
    EXPECT_EQ(merge(testing::streaming, {folder_.at("form.csv")}, folder_.at("again.csv"), again),
              plain_)
        << name << "\n"
        << written;
  }

 private:
  TempFolder folder_;
  std::vector<std::string> inputs_;
  std::string plain_;
};

// Every form a layout's name is made of, at least once: each date order and
// mark, each clock, a date and time in two fields and in one (joined by a
// space or T, with Z), each separator, the epochs, decimal commas.
TEST(OutputLayout, ReadBackInItsLayoutGivesTheDefaultOutput) {
  const char* const layouts[] = {
      "YYYY.MM.DD,HH:MM",
      "YYYY-MM-DD HH:MM:SS",
      "YYYY-MM-DDTHH:MM:SS",
      "YYYY-MM-DDTHH:MM:SSZ",
      "YYYY-MM-DDTHH:MM:SS.mmmZ",
      "YYYY/MM/DD HH:MM",
      "YYYYMMDD HHMMSS",
      "YYYYMMDD;HHMM",
      "YYYYMMDD,HHMMSS",
      "DD.MM.YYYY,HH:MM:SS",
      "DD-MM-YYYY HH:MM:SS.mmm;",
      "DD/MM/YYYY\\tHH:MM",
      "DDMMYYYY,HHMM",
      "MM/DD/YYYY,HH:MM",
      "MM.DD.YYYY HH:MM:SS",
      "MM-DD-YYYYTHH:MMZ\\t",
      "MMDDYYYY;HHMMSS",
      "YYYY.MM.DD;HH:MM",
      "YYYY.MM.DD\\tHH:MM",
      "epoch-s",
      "epoch-ms",
      "epoch-s;",
      "epoch-ms\\t",
      "DD.MM.YYYY;HH:MM;+decimal-comma",
      "DD.MM.YYYY HH:MM:SS.mmm;+decimal-comma",
      "epoch-s\\t+decimal-comma",
  };
  const RoundTrip round_trip;
  for (const char* layout : layouts) {
    for (const bool header : {false, true}) {
      for (const LineEndForm& end : kLineEnds) {
        round_trip.check(form_of(layout, header, end.end),
                         std::string(layout) + (header ? " header " : " ") + std::string(end.name),
                         true);
      }
    }
  }
}

// And every layout --layout auto chooses among, as the reader lists them,
// with a header or not and either line end in turn.
TEST(OutputLayout, EveryDetectableLayoutReadsBack) {
  const RoundTrip round_trip;
  std::size_t turn = 0;
  for (const CandleLayout& layout : detectable_layouts()) {
    if (!can_write(layout)) continue;
    OutputForm form;
    form.layout = layout;
    form.header = turn % 2 == 0;
    form.line_end = kLineEnds[turn / 2 % kLineEnds.size()].end;
    ++turn;
    round_trip.check(form, layout_name(layout), false);
  }
}

// Shown on the output's clock, a row's epoch is still its instant: merged
// again from UTC onto that clock, it gives the same rows.
TEST(OutputLayout, EpochIsTheInstantOnAnyClock) {
  struct Case {
    const char* input_zone;
    const char* output_zone;
    const char* layout;
    std::string expected;
  };
  const std::string rows =
      "2024.03.31,02:59,1,2,3,4,5\r\n"
      "2024.03.31,04:00,1,2,3,4,6\r\n";
  const Case cases[] = {
      // Athens goes from +02:00 to +03:00 at 01:00 UTC.
      {"Europe/Athens", "Europe/Athens", "epoch-s",
       "1711846740,1,2,3,4,5\r\n1711846800,1,2,3,4,6\r\n"},
      {"Europe/Athens", "Asia/Tokyo", "epoch-ms",
       "1711846740000,1,2,3,4,5\r\n1711846800000,1,2,3,4,6\r\n"},
      {"UTC", "+03:00", "epoch-s", "1711853940,1,2,3,4,5\r\n1711857600,1,2,3,4,6\r\n"},
      // A date and time are shown on the output's clock.
      {"Europe/Athens", "UTC", "YYYY-MM-DD HH:MM",
       "2024-03-31 00:59,1,2,3,4,5\r\n2024-03-31 01:00,1,2,3,4,6\r\n"},
  };
  for (const Case& c : cases) {
    const TempFolder folder;
    const std::vector<std::string> inputs = folder.write_inputs({rows});
    MergeClocks clocks{{*TimeZone::parse(c.input_zone)}, *TimeZone::parse(c.output_zone)};
    MergeOptions options;
    options.clocks = &clocks;
    const std::string plain = merge(testing::streaming, inputs, folder.at("plain.csv"), options);
    options.output_form = form_of(c.layout, false, LineEnd::crlf);
    EXPECT_EQ(merge(testing::streaming, inputs, folder.at("form.csv"), options), c.expected)
        << c.layout << " " << c.output_zone;
    EXPECT_EQ(merge(run_reference_merge, inputs, folder.at("reference.csv"), options), c.expected)
        << c.layout << " " << c.output_zone;
    // Read back from UTC onto the output's clock: the rows of the merge.
    const std::string layout = c.layout;
    if (!layout.starts_with("epoch")) continue;
    MergeClocks back{{*TimeZone::parse("UTC")}, *TimeZone::parse(c.output_zone)};
    MergeOptions again;
    again.clocks = &back;
    again.layouts = {named(c.layout)};
    EXPECT_EQ(merge(testing::streaming, {folder.at("form.csv")}, folder.at("again.csv"), again),
              plain)
        << c.layout << " " << c.output_zone;
  }
}

// A merge that starts again (an input found out of order, tiny read blocks
// and budgets) writes the header once, and the audit hears the rows it hears
// without an output form.
TEST(OutputLayout, StartingAgainWritesTheHeaderOnceAndTheAuditHearsTheSame) {
  struct Case {
    const char* name;
    std::size_t read_block;
    std::size_t memory_budget;
  };
  const Case cases[] = {
      {"as usual", 0, MergeOptions::kDefaultMemoryBudget},
      {"blocks of 3 bytes, runs of 64", 3, 64},
      {"blocks of 1 byte, runs of 1", 1, 1},
  };
  for (const Case& c : cases) {
    const TempFolder folder;
    const std::vector<std::string> inputs = folder.write_inputs({kInOrder, kOutOfOrder, kInOrder});
    MergeOptions options;
    options.read_block = c.read_block;
    options.memory_budget = c.memory_budget;
    RecordingAudit plain_audit(inputs.size());
    const testing::Result plain =
        testing::run(testing::streaming, inputs, folder.at("plain.csv"), options, &plain_audit);
    options.output_form = form_of("YYYY-MM-DD HH:MM:SS", true, LineEnd::lf);
    RecordingAudit form_audit(inputs.size());
    const testing::Result written =
        testing::run(testing::streaming, inputs, folder.at("form.csv"), options, &form_audit);
    EXPECT_EQ(written.output.find("Datetime,"), 0U) << c.name;
    EXPECT_EQ(written.output.find("Datetime,", 1), std::string::npos) << c.name;
    EXPECT_EQ(form_audit.rows, plain_audit.rows) << c.name;
    EXPECT_EQ(form_audit.per_input, plain_audit.per_input) << c.name;
    EXPECT_EQ(written.summary.merged, plain.summary.merged) << c.name;
    EXPECT_EQ(written.summary.dupes, plain.summary.dupes) << c.name;
  }
}

}  // namespace
}  // namespace talvorin
