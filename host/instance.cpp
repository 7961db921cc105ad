/*
 * Takes the folder's lock on construction and keeps its path, through which a copy refused the
 * lock reaches the holder's window.
 */
#include "instance.hpp"

namespace veq {

// lock_ is built from path_, so path_ must stay declared before it in the class.
InstanceLock::InstanceLock(const std::filesystem::path &dir)
    : path_(dir / "instance.lock"), lock_(path_) {}

namespace {

constexpr const char *kHolderHiddenMessage =
    "البرنامج مفتوح بالفعل من الفولدر ده، بس شباكه مش ظاهر هنا "
    "(ممكن يكون مفتوح من حساب مستخدم تاني على نفس الكمبيوتر).\n"
    "اقفله من هناك، أو اعمل إعادة تشغيل للكمبيوتر، وبعدين افتح البرنامج تاني.\n\n"
    "Vequora is already running from this folder, but its window cannot be found here "
    "(it may be open in another Windows user's session on this PC).\nClose it there, or "
    "restart the PC, then start Vequora again.";

} // namespace

void InstanceLock::show_holder() const {
  if (!platform::show_lock_holder(path_))
    platform::show_message("Vequora", kHolderHiddenMessage);
}

} // namespace veq
