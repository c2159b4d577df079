/*
 * Accepts AC-3 or LPCM headers whose needed values are positive; other types are refused.
 */
#include "avchd/AvcAudioHeader.h"

bool IsUsableAudio(const AvcAudioFormat& f)
{
    if (f.sampleRate <= 0 || f.channels <= 0)
        return false;
    if (f.type == AvcAudioAc3)
        return f.bitRate > 0 && f.ac3FrameBytes > 0;
    if (f.type == AvcAudioLpcm)
        return f.bitsPerSample > 0;
    return false;
}
