// close_during_merge: the window program started as src/app/main.cpp starts
// it, with MERGE & SAVE driven from the command line. It queues the inputs,
// answers the save dialog with the output path, starts the merge, and
// destroys the main window as soon as the progress caption begins with the
// given text, printing "closing" just before. Message boxes print their
// message instead of waiting for a click.
//
// With --no-unnamed-files the output's folder acts as one without O_TMPFILE
// (vfat, exFAT, CIFS), and the window closes only once the output's temporary
// file is there as well.
//
// The other options hold the merge at one point for as long as the process
// lives, so that it cannot end before the window is closed (as an input that
// is a FIFO whose writer stays open holds it in reading):
//   --hold-turn    another merge to the output holds the turn to write it:
//                  the merge waits once it has read its inputs;
//   --hold-naming  giving the output's unnamed temporary file its name never
//                  returns: the merge stays in its writing phase, and the
//                  window closes only once it has come there.
//
// Usage: close_during_merge [--no-unnamed-files] [--hold-turn] [--hold-naming]
//                           <caption prefix> <output> <input>...
#include <tk.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data_merger_app.h"
#include "app/output_turns.h"
#include "io/output_file.h"
#include "io/temp_names.h"
#include "tk/interp.h"

namespace {

// Whether the merge has come to naming its output, where --hold-naming keeps it.
std::atomic<bool> naming_held{false};

// Whether a hidden temporary file for `output` stands in its folder.
auto temp_file_beside(const std::string& output) -> bool {
  const std::filesystem::path path(output);
  const std::string prefix = "." + path.filename().string() + ".";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ignored)) {
    if (entry.path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

auto main(int argc, char** argv) -> int {
  bool named_temp = false;
  bool hold_turn = false;
  bool hold_naming = false;
  for (; argc > 1 && std::string(argv[1]).starts_with("--"); --argc, ++argv) {
    const std::string option = argv[1];
    if (option == "--no-unnamed-files") {
      named_temp = true;
      talvorin::output_file_calls().open_unnamed = [](const char*, int, mode_t) {
        errno = EOPNOTSUPP;
        return -1;
      };
    } else if (option == "--hold-turn") {
      hold_turn = true;
    } else if (option == "--hold-naming") {
      hold_naming = true;
      talvorin::output_file_calls().link_unnamed = [](const char*, const char*) {
        naming_held = true;
        while (true) ::pause();  // until the process ends
        return -1;
      };
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
      return 2;
    }
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s [--no-unnamed-files] [--hold-turn] [--hold-naming] <caption prefix> "
                 "<output> <input>...\n",
                 argv[0]);
    return 2;
  }
  const std::string prefix = argv[1];
  const std::string output = argv[2];
  // Taken first, so the merge's turn to write never comes.
  const std::shared_ptr<talvorin::OutputTurns::Turn> held_turn =
      hold_turn ? talvorin::output_turns().take(output) : nullptr;

  talvorin::tk::Interp interp("talvorin");
  talvorin::DataMergerApp app(interp, ".");
  app.files.assign(argv + 3, argv + argc);
  interp.create_command("tk_getSaveFile", [&](const std::vector<talvorin::tk::Obj>&) {
    return talvorin::tk::Obj(output);
  });
  interp.create_command("tk_messageBox", [](const std::vector<talvorin::tk::Obj>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
      if (args[i].str() == "-message") std::printf("box: %s\n", args[i + 1].str().c_str());
    }
    std::fflush(stdout);
    return talvorin::tk::Obj("ok");
  });
  interp.create_command("poll", [&] {
    const std::string caption = interp.call(app.prog_label, "cget", "-text").str();
    if (caption.starts_with(prefix) && (!named_temp || temp_file_beside(output)) &&
        (!hold_naming || naming_held)) {
      std::printf("closing\n");
      std::fflush(stdout);
      interp.call("destroy", ".");
    } else {
      interp.call("after", 1, "poll");
    }
  });
  interp.create_command("start", [&] {
    app.merge_files();
    interp.call("poll");
  });
  interp.call("after", "idle", "start");

  // From here on as in main.cpp.
  Tk_MainLoop();
  std::fflush(nullptr);
  talvorin::remove_temp_files();
  _exit(0);
}
