// Merges started from the window that write to one output path save in the
// order they were started. Each merge takes a turn for its path when it
// starts; when it comes to write, it waits until every merge to that path
// started before it has ended, saved or failed. The file left at the path is
// then the last-started merge's, and each merge's closing box, shown in that
// order, tells the truth about its own save. Reading, sorting and counting
// still run side by side; only the writing waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace talvorin {

class OutputTurns {
 public:
  // One merge's place in the order of its path; the turn ends when it is destroyed.
  class Turn {
   public:
    Turn(OutputTurns& turns, std::string path, std::uint64_t number)
        : turns_(turns), path_(std::move(path)), number_(number) {}
    Turn(const Turn&) = delete;
    auto operator=(const Turn&) -> Turn& = delete;
    ~Turn() { turns_.end(path_, number_); }

    // Returns once every merge to the path started before this one has ended.
    void wait() { turns_.wait(path_, number_); }

   private:
    OutputTurns& turns_;
    std::string path_;
    std::uint64_t number_;
  };

  // Takes the next turn for `path`, in the order of the calls.
  auto take(const std::string& path) -> std::shared_ptr<Turn>;

  // How many merges to `path` are waiting for their turn now.
  auto waiting(const std::string& path) -> std::size_t;

 private:
  struct PathTurns {
    std::uint64_t next = 0;
    std::set<std::uint64_t> open;  // turns taken and not yet ended
    std::size_t waiting = 0;
  };

  void wait(const std::string& path, std::uint64_t number);
  void end(const std::string& path, std::uint64_t number);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, PathTurns> paths_;
};

// The one set of turns of the window's merges. Never destroyed: a detached
// merge worker may still hold a turn when the program ends.
auto output_turns() -> OutputTurns&;

}  // namespace talvorin
