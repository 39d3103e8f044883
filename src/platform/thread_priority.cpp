#include "platform/thread_priority.hpp"

#include <cerrno>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tavrel {

void lower_this_thread_priority(int steps) {
#if defined(__linux__)
  // On Linux the nice value belongs to each thread.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return;
  const int lowered = now + steps > 19 ? 19 : now + steps;
  (void)::setpriority(PRIO_PROCESS, tid, lowered);
#else
  (void)steps;
#endif
}

}  // namespace tavrel
