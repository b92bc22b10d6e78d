// The names of the temporary files that outputs are being built in, recorded
// process-wide so that a process ending abruptly (a signal, or the window's
// _exit with a merge still running) can remove them instead of leaving litter.
//
// The record lives in fixed buffers and is read without locks, so that a
// signal handler may sweep it. A name that does not fit, or that finds every
// slot taken, goes unrecorded: its file is still removed on every ordinary
// path, only an abrupt end would leave it.
#pragma once

namespace talvorin {

// Recording one name: begin before the file is made, `created` once it
// exists, `end` once it is gone (renamed or removed).
class TempNameRecord {
 public:
  TempNameRecord() = default;
  TempNameRecord(const TempNameRecord&) = delete;
  auto operator=(const TempNameRecord&) -> TempNameRecord& = delete;
  // The name goes on being recorded, now by the new owner.
  TempNameRecord(TempNameRecord&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  auto operator=(TempNameRecord&& other) noexcept -> TempNameRecord& {
    if (this != &other) {
      end();
      slot_ = other.slot_;
      other.slot_ = -1;
    }
    return *this;
  }
  ~TempNameRecord() { end(); }

  // Records `name`, about to be created. False when the process is ending:
  // the file must then not be made.
  [[nodiscard]] auto begin(const char* name) -> bool;
  // The file now exists.
  void created();
  // The file is gone, or was never made: forgets the name.
  void end();

 private:
  int slot_ = -1;
};

// Removes every recorded file and stops recording: the process is ending.
// Async-signal-safe. Waits a moment for files being made on other threads.
void remove_temp_files() noexcept;

// On SIGHUP, SIGINT, SIGTERM and SIGPIPE: removes the recorded files, then
// ends the process by the same signal, as its default action would. SIGHUP
// and SIGINT stay ignored where the process was started with them ignored
// (nohup, background jobs).
void remove_temp_files_on_signals();

}  // namespace talvorin
