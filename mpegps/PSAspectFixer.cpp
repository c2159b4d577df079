/*
 * Copies a program stream block by block on a worker thread and rewrites the aspect fields of the
 * packs on the way. Open checks the source and leaves it open with a one-block buffer, Start
 * creates the copy and launches the worker, and Copy reads, patches through FixPack, writes and at
 * last commits. From then on the handle and buffer are the worker's, which frees them at its end,
 * so another run needs another Open. One lock orders stop requests against the commit and the end
 * message.
 */
#include "mpegps/PSAspectFixer.h"

#include "core/base/FileHelpers.h"
#include "mpegps/PsPack.h"
#include "mpegps/PsStreamHeaders.h"
#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <new>

namespace {

// A first block shorter than this holds too little of a recording to be one.
constexpr DWORD kShortestFirstRead = 40960;
// Reads up to count bytes, fewer only at the end of the file; false when a read failed.
bool ReadBlock(HANDLE file, BYTE* buffer, DWORD count, DWORD* got)
{
    *got = 0;
    // Short reads are continued, so a count below the one asked for means that the file has ended.
    while (*got < count) {
        DWORD n = 0;
        if (!ReadFile(file, buffer + *got, count - *got, &n, nullptr))
            return false;
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

bool WriteBlock(HANDLE file, const BYTE* data, DWORD count)
{
    DWORD done = 0;
    while (done < count) {
        DWORD n = 0;
        // A write that succeeds with zero bytes counts as failed, since the loop would otherwise
        // never end.
        if (!WriteFile(file, data + done, count - done, &n, nullptr) || n == 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

CPSAspectFixer::CPSAspectFixer() = default;

CPSAspectFixer::~CPSAspectFixer()
{
    {
        // Under the lock the worker has either posted its end message already or will see the stop
        // and post none.
        std::lock_guard<std::mutex> lock(m_endLock);
        m_stop = true;
    }
    thread::Stop();
    // Copy uses the output and the source without a lock, so both are released only after the
    // thread's stop.
    m_output.Abandon();
    CloseSource();
}

bool CPSAspectFixer::RequestStop()
{
    // Copy tests the stop and sets m_committing under this same lock, so either the stop or the
    // commit wins, never both.
    std::lock_guard<std::mutex> lock(m_endLock);
    if (m_committing)
        return false;
    m_stop = true;
    return true;
}

void CPSAspectFixer::CloseSource()
{
    if (m_source) {
        CloseHandle(m_source);
        m_source = nullptr;
    }
    m_block.reset();
}

bool CPSAspectFixer::Fail(int32_t kind, DWORD systemError)
{
    m_errorKind = kind;
    m_systemError = systemError;
    return false;
}

bool CPSAspectFixer::Open(const char* source)
{
    // While a worker runs, the handle and the buffer are in its use.
    if (m_running.load())
        return false;
    CloseSource();
    m_errorKind = ExportErrorNone;
    m_systemError = 0;
    m_source = source ? OpenReadFile(source) : nullptr;
    if (!m_source)
        return Fail(ExportErrorOpen, GetLastError());
    // The error code is an argument, so it is read before CloseHandle can change it.
    auto fail = [this](int32_t kind, DWORD error) {
        CloseSource();
        return Fail(kind, error);
    };
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_source, &size))
        return fail(ExportErrorRead, GetLastError());
    if (size.QuadPart < kPsBlockSize)
        return fail(ExportErrorFormat, 0);
    m_block.reset(new (std::nothrow) BYTE[kPsBlockSize]);
    if (!m_block)
        return fail(ExportErrorMemory, 0);
    // A trial read shows that the data can be read before any output is created. Copy starts at
    // the current file position, hence the move back to the beginning below.
    DWORD got = 0;
    if (!ReadBlock(m_source, m_block.get(), kPsBlockSize, &got))
        return fail(ExportErrorRead, GetLastError());
    if (got < kShortestFirstRead)
        return fail(ExportErrorFormat, 0);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(m_source, start, nullptr, FILE_BEGIN))
        return fail(ExportErrorRead, GetLastError());
    m_sourceSize = size.QuadPart;
    // Rounds down: a partial last pack is not counted here, nor in Copy.
    m_packsTotal = m_sourceSize / kPsPackSize;
    return true;
}

bool CPSAspectFixer::Start(const char* output)
{
    m_systemError = 0;
    if (m_running.load() || !m_source)
        return false;
    m_errorKind = ExportErrorNone;
    DWORD error = 0;
    if (!output || !*output || !m_output.Create(output, &error))
        return Fail(ExportErrorWrite, error ? error : DWORD(ERROR_INVALID_PARAMETER));
    m_stop = false;
    m_committing = false;
    // Set before the thread starts, because the worker clears it itself and a quick one could be
    // finished before a later assignment. On a failed start the source stays open, so Start can be
    // tried again.
    m_running = true;
    if (!thread::Start()) {
        m_running = false;
        m_output.Abandon();
        return Fail(ExportErrorThread, GetLastError());
    }
    return true;
}

DWORD CPSAspectFixer::ThreadMain()
{
    bool ok = Copy();
    if (!ok)
        m_output.Abandon();
    CloseSource();
    // Cleared before the message is posted, so the owner can call Open again as soon as it gets
    // it.
    m_running = false;
    std::lock_guard<std::mutex> lock(m_endLock);
    if (!m_stop.load() && m_hOwner && m_uMessage)
        PostMessage(m_hOwner, m_uMessage, ok ? 0 : 1, 0);
    return ok ? 0 : 1;
}

bool CPSAspectFixer::Copy()
{
    m_packsDone = 0;
    m_noVideo = false;
    if (m_stop.load())
        return false;
    BYTE* block = m_block.get();
    int64_t copied = 0;
    int64_t sequenceHeaders = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadBlock(m_source, block, kPsBlockSize, &got))
            return Fail(ExportErrorRead, GetLastError());
        if (got == 0)
            break;
        // Only whole packs are examined; a last partial pack is copied as it is.
        for (DWORD at = 0; at + kPsPackSize <= got; at += kPsPackSize) {
            BYTE* pack = block + at;
            // Each pack must begin with the bytes 00 00 01 BA; there is no search for the next
            // one, the whole job fails.
            if (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA)
                return Fail(ExportErrorFormat, 0);
            sequenceHeaders += FixPack(pack, m_wide);
            m_packsDone.fetch_add(1, std::memory_order_relaxed);
            if (m_stop.load(std::memory_order_relaxed))
                return false;
        }
        if (!WriteBlock(m_output.Handle(), block, got)) {
            // A write of zero bytes may leave no system error, so a general one stands in for it.
            const DWORD error = GetLastError();
            return Fail(ExportErrorWrite, error ? error : DWORD(ERROR_WRITE_FAULT));
        }
        copied += got;
    }
    // A source that shrank (or grew) since Open would give a copy that is not the recording.
    if (copied != m_sourceSize)
        return Fail(ExportErrorRead, ERROR_HANDLE_EOF);
    // The flag tells this case from the other format errors, which share its kind.
    if (sequenceHeaders == 0) {
        m_noVideo = true;
        return Fail(ExportErrorFormat, 0);
    }
    // The hook runs outside the lock, so it may itself call RequestStop.
    Step(kBeforeCommit);
    {
        // The point of no return: a stop after it is refused.
        std::lock_guard<std::mutex> lock(m_endLock);
        if (m_stop.load())
            return false;
        m_committing = true;
    }
    // The commit runs without the lock, so a stop request meanwhile is refused at once instead of
    // waiting for the disk.
    DWORD error = 0;
    if (!m_output.Commit(&error))
        return Fail(ExportErrorWrite, error);
    Step(kAfterCommit);
    return true;
}

// Bytes are changed in place and none are added, so the copy keeps the source's length. Only
// sequence headers are counted; a changed 'P' packet adds nothing to the result.
int32_t CPSAspectFixer::FixPack(BYTE* pack, bool wide)
{
    int32_t set = 0;
    PsPesPacket pes;
    if (!FindPesPacket(pack, kPsPackSize, &pes))
        return set;
    if (pes.streamId == kPsVideoStream && pack[pes.start + kPesFlagsOffset] >= 0x40) {
        // The whole payload, not only its start: a muxer that packs a header behind the end of the
        // previous picture would otherwise keep the old aspect from the second group on, and players
        // switch back to it there.
        const int32_t last = pes.end - 4;
        for (int32_t at = pes.payload; at <= last; at += 4) {
            at = FindStartCode(pack, at, last, 0xB3);
            if (at < 0)
                break;
            // In MPEG-2 the aspect code 3 is 16:9 and 2 is 4:3. The length passed ends at the
            // packet, which bounds what may be touched behind the header.
            SetSequenceAspect(pack + at, pes.end - at, wide ? 3 : 2);
            ++set;
        }
    } else if (pes.streamId == kPsPrivateStream2 && pes.start + 29 < pes.end && pack[pes.start + 6] == 'P') {
        pack[pes.start + 28] |= 0x40;
        // Only the upper four bits are replaced: 0x2F becomes 0x1F for 16:9 and 0x0F for 4:3.
        pack[pes.start + 29] = BYTE((wide ? 0x10 : 0x00) | (pack[pes.start + 29] & 0x0F));
    }
    return set;
}
