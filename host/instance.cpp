#include "instance.hpp"

namespace veq {

InstanceLock::InstanceLock(const std::filesystem::path &dir)
    : path_(dir / "instance.lock"), lock_(path_) {}

void InstanceLock::show_holder() const { platform::show_lock_holder(path_); }

} // namespace veq
