// The window under test: one interpreter and one DataMergerApp for the whole
// test program (Tk allows one main window per thread), with the standard
// dialogs replaced by recorders that return canned answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/data_merger_app.h"
#include "tk/interp.h"

namespace talvorin::testing {

// One call of a replaced dialog: its name, then each argument it was given.
using DialogCall = std::vector<std::string>;

class AppFixture : public ::testing::Test {
 protected:
  // Forgets the recorded dialog calls and the canned answers.
  void SetUp() override;

  static auto interp() -> tk::Interp&;
  static auto app() -> DataMergerApp&;

  // Dialog calls since SetUp, in order; those made while the window was
  // being built are in startup_dialogs().
  static auto dialogs() -> const std::vector<DialogCall>&;
  static auto startup_dialogs() -> const std::vector<DialogCall>&;
  // What the named dialog returns from now on (default: the empty string).
  static void answer(const std::string& dialog, const std::string& text);

  // Runs the event loop (update) until `done` holds or `limit` has passed;
  // returns whether it holds.
  static auto pump_until(const std::function<bool()>& done,
                         std::chrono::seconds limit = std::chrono::seconds(30)) -> bool;

  // Tk's standard open dialog, the real one rather than the recorder, opened
  // on `dir` with the window's title and file types. Once it has listed the
  // folder, the names it shows go to `shown`, and `choice` is typed into its
  // entry and confirmed; returns what the dialog returns.
  static auto real_open_dialog(const std::string& dir, const std::vector<std::string>& choice,
                               std::vector<std::string>& shown) -> std::string;

  // The lines of the queued-files list, top to bottom.
  static auto listed() -> std::vector<std::string>;

  // Shorthands for reading widgets back.
  static auto cget(const std::string& widget, const std::string& option) -> std::string;
  static auto words(const std::string& widget, const std::string& option)
      -> std::vector<std::string>;
};

// The value of `key` in a dialog call's -option value pairs, or "<absent>".
auto option_of(const DialogCall& call, const std::string& key) -> std::string;

}  // namespace talvorin::testing
