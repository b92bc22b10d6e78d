// See output_turns.h.
#include "app/output_turns.h"

namespace talvorin {

auto OutputTurns::take(const std::string& path) -> std::shared_ptr<Turn> {
  const std::lock_guard lock(mutex_);
  PathTurns& turns = paths_[path];
  const std::uint64_t number = turns.next++;
  turns.open.insert(number);
  return std::make_shared<Turn>(*this, path, number);
}

auto OutputTurns::waiting(const std::string& path) -> std::size_t {
  const std::lock_guard lock(mutex_);
  const auto found = paths_.find(path);
  return found == paths_.end() ? 0 : found->second.waiting;
}

void OutputTurns::wait(const std::string& path, std::uint64_t number) {
  std::unique_lock lock(mutex_);
  PathTurns& turns = paths_[path];
  ++turns.waiting;
  // The set is ordered, so its first number is the oldest turn still open. This turn's own number
  // stays in the set until end() removes it, so the set is not empty and the path's entry outlasts
  // the wait.
  changed_.wait(lock, [&] { return *turns.open.begin() == number; });
  --turns.waiting;
}

void OutputTurns::end(const std::string& path, std::uint64_t number) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = paths_.find(path);
    found->second.open.erase(number);
    if (found->second.open.empty()) paths_.erase(found);
  }
  // Waiters of all paths share one condition variable, so waking just one could pick a turn that
  // is still blocked.
  changed_.notify_all();
}

auto output_turns() -> OutputTurns& {
  static auto* const turns = new OutputTurns;
  return *turns;
}

}  // namespace talvorin
