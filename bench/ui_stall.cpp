// ui_stall: how long the window's event loop stalls while the merge worker
// runs a large merge and posts its updates. Builds the real window (under
// Xvfb), replaces the save dialog and the message box with canned answers,
// queues the given files, presses MERGE & SAVE and runs the event loop as
// Tk_MainLoop does, with an `after 5` ticker; reports the largest gaps between
// ticks during the merge, beside those of the same loop while idle.
//
//   xvfb-run -a ui_stall OUTPUT FILE...
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/data_merger_app.h"
#include "tk/interp.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ticker {
  Clock::time_point last;
  std::vector<double> gaps_ms;  // the time between consecutive ticks
};

void report(const char* what, std::vector<double> gaps, double seconds) {
  std::sort(gaps.rbegin(), gaps.rend());
  std::printf("   %-22s %6zu ticks in %6.2f s; largest gaps (ms):", what, gaps.size(), seconds);
  for (std::size_t i = 0; i < gaps.size() && i < 5; ++i) std::printf(" %.1f", gaps[i]);
  std::printf("\n");
}

}  // namespace

auto main(int argc, char** argv) -> int {
  if (argc < 3) {
    std::fputs("usage: ui_stall OUTPUT FILE...\n", stderr);
    return 2;
  }
  talvorin::tk::Interp interp("talvorin");
  const std::string output = argv[1];
  bool box_shown = false;
  std::string box_title;
  interp.create_command("tk_getSaveFile", [&](const std::vector<talvorin::tk::Obj>&) {
    return talvorin::tk::Obj(output);
  });
  interp.create_command("tk_messageBox", [&](const std::vector<talvorin::tk::Obj>& args) {
    box_shown = true;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i].str() == "-title") box_title = args[i + 1].str();
    }
    return talvorin::tk::Obj("ok");
  });
  talvorin::DataMergerApp app(interp, ".");
  app.files.assign(argv + 2, argv + argc);
  interp.call("update");

  Ticker ticker;
  interp.create_command("bench_tick", [&] {
    const auto now = Clock::now();
    ticker.gaps_ms.push_back(std::chrono::duration<double, std::milli>(now - ticker.last).count());
    ticker.last = now;
    interp.call("after", "5", "bench_tick");
  });

  // The loop of Tk_MainLoop, until `done` or `limit`.
  auto run_loop = [&](auto done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  };

  ticker.last = Clock::now();
  interp.call("after", "5", "bench_tick");
  const auto idle_start = Clock::now();
  run_loop([&] { return Clock::now() - idle_start > std::chrono::seconds(2); }, std::chrono::seconds(3));
  const double idle_seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
  const std::vector<double> idle = std::move(ticker.gaps_ms);

  ticker.gaps_ms.clear();
  const auto merge_start = Clock::now();
  app.merge_files();
  run_loop([&] { return box_shown; }, std::chrono::seconds(600));
  const double merge_seconds = std::chrono::duration<double>(Clock::now() - merge_start).count();

  std::printf("   the merge ended with the box \"%s\"\n", box_title.c_str());
  report("idle event loop:", idle, idle_seconds);
  report("during the merge:", ticker.gaps_ms, merge_seconds);
  std::remove(output.c_str());
  return box_shown ? 0 : 1;
}
