// See temp_names.h.
//
// A slot goes free -> taken (its name being copied in) -> creating (the file
// may be made at any moment) -> live -> free. Sweeping first marks the process
// as ending and then reads the slots; a recorder first marks its slot and then
// reads the mark. Both in sequentially consistent order, so either the sweep
// sees the slot or the recorder sees the mark and makes no file.
#include "io/temp_names.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace talvorin {

namespace {

enum SlotState : int { kFree, kTaken, kCreating, kLive };

constexpr int kSlots = 32;
constexpr std::size_t kNameSize = 4096;  // PATH_MAX, the longest name open(2) takes
// How long a sweep waits for files being made on other threads (a slow
// network file system) before it removes what it can.
constexpr int kWaitSteps = 500;
constexpr long kWaitStepNanoseconds = 1'000'000;

struct Slot {
  std::atomic<int> state{kFree};
  char name[kNameSize];
};

Slot g_slots[kSlots];
std::atomic<bool> g_ending{false};

auto busy(int state) -> bool { return state == kTaken || state == kCreating; }

void wait_for_files_being_made() noexcept {
  for (int step = 0; step < kWaitSteps; ++step) {
    bool any = false;
    for (Slot& slot : g_slots) any = any || busy(slot.state.load());
    if (!any) return;
    const timespec pause{0, kWaitStepNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
}

void remove_and_end(int signal_number) {
  const int saved_errno = errno;
  remove_temp_files();
  // The handler was reset to the default on entry (SA_RESETHAND) and the
  // signal is not blocked (SA_NODEFER): raising it ends the process as the
  // signal would have without us.
  ::raise(signal_number);
  errno = saved_errno;
}

}  // namespace

auto TempNameRecord::begin(const char* name) -> bool {
  end();
  const std::size_t length = std::strlen(name);
  if (length < kNameSize) {
    for (int i = 0; i < kSlots; ++i) {
      int expected = kFree;
      if (!g_slots[i].state.compare_exchange_strong(expected, kTaken)) continue;
      std::memcpy(g_slots[i].name, name, length + 1);
      g_slots[i].state.store(kCreating);
      slot_ = i;
      break;
    }
  }
  if (g_ending.load()) {
    end();
    return false;
  }
  return true;
}

// Changes its slot's state, so not const.
void TempNameRecord::created() {  // NOLINT(readability-make-member-function-const)
  if (slot_ >= 0) g_slots[slot_].state.store(kLive);
}

void TempNameRecord::end() {
  if (slot_ >= 0) g_slots[slot_].state.store(kFree);
  slot_ = -1;
}

void remove_temp_files() noexcept {
  g_ending.store(true);
  wait_for_files_being_made();
  for (Slot& slot : g_slots) {
    const int state = slot.state.load();
    if (state == kCreating || state == kLive) ::unlink(slot.name);
  }
}

void remove_temp_files_on_signals() {
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
    struct sigaction old_action {};
    ::sigaction(signal_number, nullptr, &old_action);
    if ((signal_number == SIGHUP || signal_number == SIGINT) && old_action.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace talvorin
