// DataMergerApp: the one window of the program. It owns the queue `files` and
// every widget that a later operation changes; one builder per section, one
// operation per command, and the feedback operations shared by the sections.
//
// Widgets are held as Tk path names. Every operation runs on the UI thread,
// except `_do_merge`, which runs on a merge worker and reaches the window only
// by posting closures to the UI thread. The underscored operations are
// internal to the window, and public so that tests can drive them.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/output_turns.h"
#include "app/palette.h"
#include "app/stat_value.h"
#include "tk/interp.h"

namespace talvorin {

// One named count for `_update_stats`: a statistics key and its value.
struct StatCount {
  std::string_view key;
  StatValue value;
};

// What a merge worker gets: the queue as it was when the merge was accepted
// and the output path, each both as the Tcl text the window shows and as the
// native file name the merge opens.
struct MergeRequest {
  std::vector<std::string> queued;
  std::string output_file;
  std::vector<std::string> inputs;
  std::string output;
  std::shared_ptr<OutputTurns::Turn> turn;  // its place among merges to the same output
};

class DataMergerApp {
 public:
  // Sets up the main window `root` of `interp` and builds its sections.
  DataMergerApp(tk::Interp& interp, std::string root);
  DataMergerApp(const DataMergerApp&) = delete;
  auto operator=(const DataMergerApp&) -> DataMergerApp& = delete;

  void _build_ui();
  void _header();

  void _dropzone();
  void _draw_dropzone(bool hovered);
  void _file_panel();

  void _stats_row();
  void _progress_section();
  void _draw_progress(int pct);

  void _action_bar();

  void _status_bar();
  void _set_status(std::string_view msg, std::string_view colour = MUTED);

  void _set_progress(int pct, std::string_view label = "");
  void _update_stats(std::initializer_list<StatCount> counts);

  void _refresh_file_count();
  void add_files();
  static auto _fmt_size(std::uint64_t b) -> std::string;
  void clear_files();
  void _remove_selected();

  void merge_files();
  // The merge job, on a merge worker. Touches no widget: every display update
  // is posted to the UI thread.
  void _do_merge(const MergeRequest& request);

  // The window's fields.
  std::string root;  // the Tk main window
  std::vector<std::string> files;  // the queue: full paths, in the order of adding
  std::string drop_canvas;
  std::string file_count_lbl;
  std::string file_listbox;
  std::map<std::string, std::string, std::less<>> _stat_cards;  // key -> value label
  std::string prog_canvas;
  std::string prog_label;
  std::string status_lbl;

 private:
  tk::Interp& interp;
  const tk::Poster ui;  // carries the merge workers' updates to the UI thread
};

}  // namespace talvorin
