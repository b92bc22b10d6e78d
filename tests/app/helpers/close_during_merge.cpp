// close_during_merge: the window program started as src/app/main.cpp starts
// it, with MERGE & SAVE driven from the command line. It queues the inputs,
// answers the save dialog with the output path, starts the merge, and
// destroys the main window as soon as the progress caption begins with the
// given text, printing "closing" just before. Message boxes print their
// message instead of waiting for a click.
//
// Usage: close_during_merge <caption prefix> <output> <input>...
#include <tk.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/data_merger_app.h"
#include "tk/interp.h"

auto main(int argc, char** argv) -> int {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <caption prefix> <output> <input>...\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[1];
  const std::string output = argv[2];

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
    if (caption.starts_with(prefix)) {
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
  _exit(0);
}
