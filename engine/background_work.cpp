#include "background_work.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kBackgroundNiceness = 19;

} // namespace

BackgroundWork::BackgroundWork()
{
    // On Linux a thread's niceness is its own (PRIO_PROCESS with a thread id);
    // it stays with the thread, which ends with its work.
    static_cast<void>(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNiceness));
}
