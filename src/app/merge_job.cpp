// The merge job: MERGE & SAVE's command, and the worker that runs the merge
// engine and shows its progress in the window.
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "app/data_merger_app.h"
#include "engine/merge_engine.h"
#include "text/count_format.h"
#include "tk/native_text.h"

namespace talvorin {

namespace {

// The last component of a path, as the window shows it.
auto base_name(const std::string& path) -> std::string {
  return std::filesystem::path(path).filename().string();
}

// Connects the engine's reports to the window. Runs on the merge worker and
// only posts: each closure runs later on the UI thread, in posting order.
class WindowObserver : public MergeObserver {
 public:
  WindowObserver(DataMergerApp& app, tk::Interp& interp, tk::Poster ui, const MergeRequest& request)
      : app_(app), interp_(interp), ui_(std::move(ui)), request_(request) {}

  void on_start() override {
    post([](DataMergerApp& app) { app._set_status("Processing\u2026", WARN); });
  }

  void on_file(std::size_t index, std::size_t count, std::string_view /*path*/) override {
    // The quotient first, in double precision, then truncated: 13 of 45 gives 12.
    const int pct = static_cast<int>(static_cast<double>(index) / static_cast<double>(count) * 45);
    const std::string name =
        index < request_.queued.size() ? tk::readable(base_name(request_.queued[index])) : "";
    const std::string caption = "Reading " + name + "\u2026";
    post([pct, caption](DataMergerApp& app) { app._set_progress(pct, caption); });
  }

  void on_loaded(std::uint64_t loaded) override {
    post([loaded](DataMergerApp& app) { app._update_stats({{"total", loaded}}); });
  }

  void on_phase(MergePhase phase) override {
    switch (phase) {
      case MergePhase::sorting:
        post([](DataMergerApp& app) { app._set_progress(50, "Sorting by datetime\u2026"); });
        break;
      case MergePhase::deduplicating:
        post([](DataMergerApp& app) { app._set_progress(60, "Removing duplicates\u2026"); });
        break;
      case MergePhase::writing:
        // Merges to one path save in the order they were started.
        if (request_.turn) request_.turn->wait();
        post([](DataMergerApp& app) { app._set_progress(80, "Writing output file\u2026"); });
        break;
    }
  }

  void on_counts(std::uint64_t dupes, std::uint64_t merged) override {
    post([dupes, merged](DataMergerApp& app) {
      app._update_stats({{"dupes", dupes}, {"merged", merged}});
    });
  }

  void on_done(const MergeSummary& summary) override {
    const auto merged = format_count(summary.merged);
    const auto dupes = format_count(summary.dupes);
    const auto caption = "Complete \u2014 " + merged + " candles written";
    post([caption](DataMergerApp& app) { app._set_progress(100, caption); });
    const auto status = "\u2713  Merged " + merged + " rows  |  Removed " + dupes + " duplicates";
    post([status](DataMergerApp& app) { app._set_status(status, SUCCESS); });
    const auto message = "Output saved to:\n" + tk::readable(request_.output_file) +
                         "\n\nRows loaded : " + format_count(summary.loaded) +
                         "\nDuplicates  : " + dupes + "\nFinal rows  : " + merged;
    post_box("info", "Merge Complete", message);
  }

  void on_failed(const MergeError& error) override {
    post([native = error.message, &interp = interp_](DataMergerApp& app) {
      // The message names files natively; the window shows Tcl text.
      const auto message = tk::readable(tk::from_native(native));
      app._set_status("Error: " + message, ERROR);
      app._set_progress(0, "Failed");
      show_box(interp, "error", "Merge Failed", message);
    });
  }

 private:
  template <class Update>
  void post(Update update) {
    ui_.post([app = &app_, update = std::move(update)]() { update(*app); });
  }

  void post_box(const char* icon, std::string title, std::string message) {
    ui_.post([&interp = interp_, icon, title = std::move(title), message = std::move(message)]() {
      show_box(interp, icon, title, message);
    });
  }

  static void show_box(tk::Interp& interp, const char* icon, const std::string& title,
                       const std::string& message) {
    interp.call("tk_messageBox", "-icon", icon, "-type", "ok", "-title", title, "-message",
                message);
  }

  DataMergerApp& app_;
  tk::Interp& interp_;  // touched only inside posted closures
  const tk::Poster ui_;  // a copy: the worker may outlive any borrowed handle
  const MergeRequest& request_;
};

}  // namespace

void DataMergerApp::merge_files() {
  if (files.empty()) {
    interp.call("tk_messageBox", "-icon", "warning", "-type", "ok", "-title", "No Files",
                "-message", "Add CSV files to the queue first.");
    return;
  }
  const auto output_file =
      interp
          .call("tk_getSaveFile", "-title", "Save Merged CSV As", "-defaultextension", ".csv",
                "-filetypes", tk::list(tk::list("CSV Files", "*.csv")))
          .str();
  if (output_file.empty()) return;

  // The worker gets its own copy of the queue: the window may change `files`
  // while the merge runs, and the merge reads exactly what was queued now.
  const auto output = tk::to_native(output_file);
  MergeRequest request{files, output_file, {}, output, output_turns().take(output)};
  for (const auto& path : files) request.inputs.push_back(tk::to_native(path));
  std::thread([this, request = std::move(request)]() { _do_merge(request); }).detach();
}

namespace {

// Reports a failure that escaped the engine. Reporting allocates (the
// message, the posted update) while memory may be short, and nothing may
// leave the worker thread: std::terminate would end the program. So a report
// that cannot be made is tried once more as plain "out of memory", and after
// that given up; the window then goes on showing the merge's last step.
void report_failure(MergeObserver& observer, const char* what) noexcept {
  try {
    observer.on_failed(MergeError{what});
    return;
  } catch (...) {
  }
  try {
    observer.on_failed(MergeError{"out of memory"});
  } catch (...) {
  }
}

}  // namespace

void DataMergerApp::_do_merge(const MergeRequest& request) {
  WindowObserver observer(*this, interp, ui, request);
  try {
    run_merge(request.inputs, request.output, observer);
  } catch (const std::bad_alloc&) {
    report_failure(observer, "out of memory");
  } catch (const std::exception& e) {
    report_failure(observer, e.what());
  }
}

}  // namespace talvorin
