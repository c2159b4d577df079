/*
 * A worker counts as running until its handle is signalled; the handle of an ended one goes
 * through Stop before Start.
 */
#include "core/codecs/AudioDecoderThread.h"

#include "win32/Kernel.h"

bool audio_decoder_thread::IsRunning()
{
    return m_hThread && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

BOOL audio_decoder_thread::StartIfStopped()
{
    if (IsRunning())
        return TRUE;
    if (m_hThread)
        Stop();
    return Start();
}
