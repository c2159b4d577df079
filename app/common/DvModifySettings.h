#pragma once
// The option values the DV metadata rewrite takes (time code, recording date and time, user bits,
// drop-frame counting, the 4:3/16:9 flag), pushed in one place for the main window's commands and
// the batch.

#include "app/common/OptionValues.h"

#include <cstdint>

// start: the six values of the new date and time (year, month, day, hour, minute, second), from the
// options or from the file's name.
template <class Job>
void PushDvModifySettings(Job& job, const COptionValues& o, const int32_t start[6])
{
    job.m_timecodeChange = o.ModTcEnable;
    job.m_timecodeMode = o.ModTcMode;
    job.m_timecodeValue[0] = o.ModTcHours;
    job.m_timecodeValue[1] = o.ModTcMinutes;
    job.m_timecodeValue[2] = o.ModTcSeconds;
    job.m_timecodeValue[3] = o.ModTcFrames;
    job.SetDateTime(o.ModDtEnable, o.ModDtMode, start[0], start[1], start[2], start[3], start[4], start[5]);
    job.SetUserBits(o.ModUbEnable, uint32_t(o.ModUb[0]), uint32_t(o.ModUb[1]), uint32_t(o.ModUb[2]),
                    uint32_t(o.ModUb[3]));
    job.m_dropFrameConversion = o.ModNtscEnable;
    job.m_targetDropFrame = o.ModNtscDropFrame;
    job.m_displayFlagChange = o.ModWideEnable;
    job.m_fourByThree = o.ModWideFlag != 0;
}

