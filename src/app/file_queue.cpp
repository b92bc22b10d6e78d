// The file queue: the drop zone, the queued-files panel and the commands that
// fill and empty the queue. The queue `files` and the list `file_listbox`
// always hold the same paths in the same order; every change goes to both.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/data_merger_app.h"
#include "app/typeface.h"
#include "tk/native_text.h"
#include "tk/obj.h"

namespace talvorin {

using tk::child_path;
using tk::pad;

namespace {

// The drop zone is drawn for the canvas's width in the fixed window (780 less
// two margins of 30), whatever width the canvas reports.
constexpr int kZoneWidth = 720;
constexpr int kZoneHeight = 62;
constexpr int kZoneInset = 4;

// Minimum widths of a list line's name and size fields, in characters.
constexpr std::size_t kNameWidth = 40;
constexpr std::size_t kSizeWidth = 8;

// Counts the characters (code points) of a text in Tcl's internal form. Each
// byte that starts a UTF-8 sequence counts once, except that Tcl 8.6 writes a
// character outside the Basic Multilingual Plane as a surrogate pair
// (ED A0..AF xx, then ED B0..BF xx), whose second half does not count again.
auto char_count(std::string_view text) -> std::size_t {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((byte(i) & 0xC0) == 0x80) continue;
    const bool low_surrogate = byte(i) == 0xED && i + 1 < text.size() && byte(i + 1) >= 0xB0;
    const bool after_high =
        i >= 3 && byte(i - 3) == 0xED && byte(i - 2) >= 0xA0 && byte(i - 2) <= 0xAF;
    if (low_surrogate && after_high) continue;
    ++count;
  }
  return count;
}

// The last component of a path as the open dialog gives it.
auto base_name(std::string_view path) -> std::string_view {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "  <name padded to 40>  <size right-aligned to 8>"; longer fields are kept whole.
auto list_line(std::string_view name, const std::string& size) -> std::string {
  std::string line = "  ";
  line += name;
  line.append(kNameWidth - std::min(kNameWidth, char_count(name)), ' ');
  line += "  ";
  line.append(kSizeWidth - std::min(kSizeWidth, size.size()), ' ');
  line += size;
  return line;
}

// A chosen file's size in bytes, or why it could not be read.
struct FileSize {
  std::uintmax_t bytes = 0;
  std::string error;  // empty when `bytes` holds the size
};

// The size as stat reports it for every kind of file, so that a named pipe or
// a device (0 B) is queued like a plain file; only a name that stat cannot
// follow (gone, or not reachable) has no size.
auto file_size_of(const std::string& path) -> FileSize {
  struct stat info {};
  if (::stat(tk::to_native(path).c_str(), &info) != 0) {
    return {0, tk::from_native(std::generic_category().message(errno))};
  }
  return {static_cast<std::uintmax_t>(info.st_size), {}};
}

// A chosen path left out of the queue, and why.
struct Unreadable {
  std::string path;
  std::string reason;
};

// The status text after adding when some chosen files could not be read: how
// many were added, then the first unreadable file's name and reason.
auto unreadable_message(int added, const std::vector<Unreadable>& unreadable) -> std::string {
  std::string msg = added > 0 ? std::to_string(added) + " file(s) added; could not read "
                              : std::string("Could not read ");
  msg += tk::readable(base_name(unreadable.front().path));
  msg += ": " + unreadable.front().reason;
  if (unreadable.size() > 1) msg += " (and " + std::to_string(unreadable.size() - 1) + " more)";
  return msg;
}

}  // namespace

void DataMergerApp::_dropzone() {
  const auto zone = child_path(root, "drop");
  interp.call("frame", zone, "-bg", BG);
  interp.call("pack", zone, "-fill", "x", "-padx", 30, "-pady", pad(14, 0));

  drop_canvas = child_path(zone, "canvas");
  interp.call("canvas", drop_canvas, "-height", kZoneHeight, "-bg", CARD, "-highlightthickness", 1,
              "-highlightbackground", BORDER, "-cursor", "hand2");
  interp.call("pack", drop_canvas, "-fill", "x");
  _draw_dropzone(false);

  interp.bind(drop_canvas, "<Enter>", [this] { _draw_dropzone(true); });
  interp.bind(drop_canvas, "<Leave>", [this] { _draw_dropzone(false); });
  interp.bind(drop_canvas, "<Button-1>", [this] { add_files(); });
}

// A dashed frame drawn clockwise from the top left corner, and the caption.
void DataMergerApp::_draw_dropzone(bool hovered) {
  const auto line_colour = hovered ? ACCENT : MUTED;
  const auto* const caption =
      hovered ? "\u2295  Browse for CSV files..." : "\u25cb  Click to add CSV files";
  const std::string_view text_colour = hovered ? std::string_view("white") : MUTED;

  constexpr int left = kZoneInset;
  constexpr int top = kZoneInset;
  constexpr int right = kZoneWidth - kZoneInset;
  constexpr int bottom = kZoneHeight - kZoneInset;
  const int corners[][4] = {
      {left, top, right, top},
      {right, top, right, bottom},
      {right, bottom, left, bottom},
      {left, bottom, left, top},
  };
  interp.call(drop_canvas, "delete", "all");
  for (const auto& c : corners) {
    interp.call(drop_canvas, "create", "line", c[0], c[1], c[2], c[3], "-fill", line_colour,
                "-dash", tk::list(6, 4), "-width", 1);
  }
  interp.call(drop_canvas, "create", "text", kZoneWidth / 2, kZoneHeight / 2, "-text", caption,
              "-fill", text_colour, "-font",
              tk::list("Courier New", 10, hovered ? "bold" : "normal"));
}

void DataMergerApp::_file_panel() {
  const auto panel = child_path(root, "queue");
  interp.call("frame", panel, "-bg", BG);
  interp.call("pack", panel, "-fill", "both", "-padx", 30, "-pady", pad(10, 0));

  const auto header = child_path(panel, "header");
  interp.call("frame", header, "-bg", BG);
  interp.call("pack", header, "-fill", "x");
  const auto heading = child_path(header, "heading");
  interp.call("label", heading, "-text", "QUEUED FILES", "-font", font(8, true), "-bg", BG, "-fg",
              ACCENT);
  interp.call("pack", heading, "-side", "left");
  file_count_lbl = child_path(header, "count");
  interp.call("label", file_count_lbl, "-text", "0 files", "-font", font(8), "-bg", BG, "-fg",
              MUTED);
  interp.call("pack", file_count_lbl, "-side", "right");

  const auto frame = child_path(panel, "list");
  interp.call("frame", frame, "-bg", BORDER, "-padx", 1, "-pady", 1);
  interp.call("pack", frame, "-fill", "both", "-pady", pad(4, 0));

  // List and scrollbar follow each other both ways.
  const auto scrollbar = child_path(frame, "scroll");
  interp.call("scrollbar", scrollbar, "-bg", CARD, "-troughcolor", BG, "-activebackground", ACCENT,
              "-relief", "flat", "-width", 8);
  file_listbox = child_path(frame, "files");
  interp.call("listbox", file_listbox, "-height", 8, "-bg", CARD, "-fg", TEXT, "-selectbackground",
              HIGHLIGHT, "-selectforeground", ACCENT, "-activestyle", "none", "-font", font(9),
              "-borderwidth", 0, "-highlightthickness", 0, "-yscrollcommand",
              tk::list(scrollbar, "set"));
  interp.call(scrollbar, "configure", "-command", tk::list(file_listbox, "yview"));
  interp.call("pack", file_listbox, "-side", "left", "-fill", "both", "-expand", true);
  interp.call("pack", scrollbar, "-side", "right", "-fill", "y");
  interp.bind(file_listbox, "<Button-3>", [this] { _remove_selected(); });
  interp.bind(file_listbox, "<Delete>", [this] { _remove_selected(); });

  const auto hint = child_path(panel, "hint");
  interp.call("label", hint, "-text", "Right-click or Delete key to remove a file", "-font",
              font(7), "-bg", BG, "-fg", MUTED);
  interp.call("pack", hint, "-anchor", "e", "-pady", pad(2, 0));
}

void DataMergerApp::_refresh_file_count() {
  const auto n = files.size();
  interp.call(file_count_lbl, "configure", "-text",
              std::to_string(n) + (n == 1 ? " file" : " files"));
}

// Queues each chosen path not queued yet, in the dialog's order. A file whose
// size cannot be read is left out (queue and list stay in step) and named in
// the status line; the other files are still taken.
void DataMergerApp::add_files() {
  const auto chosen =
      interp.call("tk_getOpenFile", "-title", "Select CSV Files", "-multiple", true, "-filetypes",
                  tk::list(tk::list("CSV Files", "*.csv"), tk::list("All Files", "*.*")));

  int added = 0;
  std::vector<Unreadable> unreadable;
  for (const auto& item : chosen.elements()) {
    auto path = item.str();
    if (std::ranges::find(files, path) != files.end()) continue;
    if (std::ranges::find(unreadable, path, &Unreadable::path) != unreadable.end()) continue;
    auto size = file_size_of(path);
    if (!size.error.empty()) {
      unreadable.push_back({std::move(path), std::move(size.error)});
      continue;
    }
    const auto line = list_line(tk::readable(base_name(path)), _fmt_size(size.bytes));
    files.push_back(std::move(path));
    interp.call(file_listbox, "insert", "end", line);
    ++added;
  }

  if (added > 0) _refresh_file_count();
  if (!unreadable.empty()) {
    _set_status(unreadable_message(added, unreadable), ERROR);
  } else if (added > 0) {
    _set_status(std::to_string(added) + " file(s) added", ACCENT);
  }
}

// Whole bytes below 1 KiB; otherwise the exact quotient by 1 KiB or 1 MiB to
// one decimal, ties to the even tenth. Integer arithmetic throughout, so the
// result is exact and never depends on the locale's decimal mark.
auto DataMergerApp::_fmt_size(std::uint64_t b) -> std::string {
  constexpr std::uint64_t kib = 1024;
  constexpr std::uint64_t mib = kib * 1024;
  if (b < kib) return std::to_string(b) + " B";
  const std::uint64_t unit = b < mib ? kib : mib;
  // b / unit = whole + part / unit; tenths = whole * 10 + (part * 10) / unit,
  // with the remainder of the last division deciding the rounding.
  const std::uint64_t part = b % unit * 10;
  std::uint64_t tenths = b / unit * 10 + part / unit;
  const std::uint64_t rest = part % unit;
  if (rest * 2 > unit || (rest * 2 == unit && tenths % 2 == 1)) ++tenths;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         (unit == kib ? " KB" : " MB");
}

void DataMergerApp::clear_files() {
  files.clear();
  interp.call(file_listbox, "delete", 0, "end");
  _refresh_file_count();
  _update_stats({{"total", 0}, {"dupes", 0}, {"merged", 0}});
  _draw_progress(0);
  interp.call(prog_label, "configure", "-text", "Idle", "-fg", MUTED);
  _set_status("Cleared", MUTED);
}

void DataMergerApp::_remove_selected() {
  const auto selection = interp.call(file_listbox, "curselection").elements();
  if (selection.empty()) return;
  const auto index = selection.front().to_int();
  if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return;
  interp.call(file_listbox, "delete", index);
  files.erase(files.begin() + index);
  _refresh_file_count();
  _set_status("File removed", MUTED);
}

}  // namespace talvorin
