// One copy of the program per data folder.
//
// A second copy would find the port busy, move to another port and open an
// empty store there, hiding the shop's record. The first copy therefore holds
// an exclusive lock on veq-data/instance.lock for its whole life; the system
// drops the lock when the process ends in any way, so a crash leaves nothing
// stale behind.
#pragma once

#include <filesystem>

namespace veq {

class InstanceLock {
public:
  enum class State {
    held,        // this process is the one copy
    taken,       // another live process holds it
    unavailable, // no lock file could be opened (e.g. read-only folder)
  };

  explicit InstanceLock(const std::filesystem::path &dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock &) = delete;
  InstanceLock &operator=(const InstanceLock &) = delete;

  State state() const { return state_; }

private:
  int fd_ = -1;
  State state_ = State::unavailable;
};

} // namespace veq
