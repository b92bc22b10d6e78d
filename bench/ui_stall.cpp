// ui_stall: how long the window's event loop stalls while the merge worker
// runs a large merge and posts its updates. Builds the real window (under
// Xvfb), replaces the save dialog and the message box with canned answers,
// queues the given files, presses MERGE & SAVE and runs the event loop as
// Tk_MainLoop does, with an `after 5` ticker; reports the largest gaps between
// ticks during the merge, beside those of the same loop while idle. A gap is
// the loop's own work (the posted updates, redraws) plus the time the UI
// thread waited for a core; the UI thread's CPU time over each gap tells the
// first apart, so both are reported.
//
//   xvfb-run -a ui_stall OUTPUT FILE...
#include <tcl.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/data_merger_app.h"
#include "tk/interp.h"

namespace {

using Clock = std::chrono::steady_clock;

// The UI thread's CPU time, in milliseconds.
auto thread_cpu_ms() -> double {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Ticker {
  Clock::time_point last;
  double last_cpu_ms = 0;
  std::vector<double> gaps_ms;  // the time between consecutive ticks
  std::vector<double> cpu_ms;  // the UI thread's CPU time over each gap
};

void largest(const char* what, std::vector<double> values) {
  std::sort(values.rbegin(), values.rend());
  std::printf("      %-26s", what);
  for (std::size_t i = 0; i < values.size() && i < 5; ++i) std::printf(" %.1f", values[i]);
  std::printf("\n");
}

void report(const char* what, const Ticker& ticker, double seconds) {
  std::printf("   %s %zu ticks in %.2f s\n", what, ticker.gaps_ms.size(), seconds);
  largest("largest gaps (ms):", ticker.gaps_ms);
  largest("largest UI CPU in a gap:", ticker.cpu_ms);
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
    const double cpu = thread_cpu_ms();
    ticker.gaps_ms.push_back(std::chrono::duration<double, std::milli>(now - ticker.last).count());
    ticker.cpu_ms.push_back(cpu - ticker.last_cpu_ms);
    ticker.last = now;
    ticker.last_cpu_ms = cpu;
    interp.call("after", "5", "bench_tick");
  });

  // The loop of Tk_MainLoop, until `done` or `limit`.
  auto run_loop = [&](auto done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  };

  ticker.last = Clock::now();
  ticker.last_cpu_ms = thread_cpu_ms();
  interp.call("after", "5", "bench_tick");
  const auto idle_start = Clock::now();
  run_loop([&] { return Clock::now() - idle_start > std::chrono::seconds(2); },
           std::chrono::seconds(3));
  const double idle_seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
  const Ticker idle = ticker;

  ticker.gaps_ms.clear();
  ticker.cpu_ms.clear();
  const auto merge_start = Clock::now();
  app.merge_files();
  run_loop([&] { return box_shown; }, std::chrono::seconds(600));
  const double merge_seconds = std::chrono::duration<double>(Clock::now() - merge_start).count();

  std::printf("   the merge ended with the box \"%s\"\n", box_title.c_str());
  report("idle event loop:", idle, idle_seconds);
  report("during the merge:", ticker, merge_seconds);
  std::remove(output.c_str());
  return box_shown ? 0 : 1;
}
