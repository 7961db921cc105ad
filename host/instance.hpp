// One copy of the program per data folder.
//
// A second copy would find the port busy, move to another port and open an
// empty store there, hiding the shop's record. The first copy therefore holds
// an exclusive lock on veq-data/instance.lock for its whole life; the system
// drops the lock when the process ends in any way, so a crash leaves nothing
// stale behind.
#pragma once

#include "platform.hpp"

#include <filesystem>

namespace veq {

class InstanceLock {
public:
  // held: this process is the one copy; taken: another live process is;
  // unavailable: no lock file could be opened (e.g. a read-only folder).
  using State = platform::FileLock::State;

  explicit InstanceLock(const std::filesystem::path &dir);

  State state() const { return lock_.state(); }
  // From a copy that found the lock taken: brings the holder's window to the
  // front, so a second double-click shows the program that is already open;
  // when that window cannot be found (the holder runs in another Windows
  // user's session, or hangs before its window), says so instead of ending
  // without a word.
  void show_holder() const;

private:
  std::filesystem::path path_;
  platform::FileLock lock_;
};

} // namespace veq
