#include "win32/BatchScheduling.h"

#include <sched.h>

bool KobuScheduleAsBatch()
{
    // Only the calling thread changes; threads inherit their creator's policy, so those made later
    // (the graph's, libavcodec's, x264's) are batch threads too.
    sched_param param{};
    return ::sched_setscheduler(0, SCHED_BATCH, &param) == 0;
}
