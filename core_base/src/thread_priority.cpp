/*
 * Lowers the calling thread's priority by its kernel thread id.
 */
#include "core_base/src/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace ombrel {

void lowerThisThread() {
  const auto self = static_cast<id_t>(::gettid());
  // -1 is also a valid nice value, so errno alone tells failure.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, self);
  if (errno == 0 && nice < kBelowUiNice) (void)::setpriority(PRIO_PROCESS, self, kBelowUiNice);
}

}  // namespace ombrel
