// A file that detection refused, told apart by its head: a recording of a kind the model types that
// was cut short or damaged (an interrupted copy, a broken card) is refused with that reason, and only
// a file of no known kind is "not recognized".

#include "core/videofile/VideoFile.h"

#include "core/videofile/VideoFileInternal.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace videofile;

namespace {

constexpr DWORD kHeadBytes = 65536;
constexpr int64_t kDvFrame525 = 120000;   // the smaller DV frame
constexpr int64_t kTsLoadableBytes = 94000;
constexpr int64_t kPsLoadableBytes = 65536;
constexpr int64_t kAviFormatEnd = 212;     // the first stream's format, which types a DV AVI
constexpr int64_t kHeaderBytes = 164;       // the head every file must hold to be typed

enum class Damage { None, CutShort, Broken };

// A PES header of a video stream starts the payload of a packet of one of the PIDs.
bool CarriesVideoPes(const BYTE* b, size_t got, size_t start, size_t stride, std::initializer_list<int> pids)
{
    for (size_t at = start; at + 188 <= got; at += stride) {
        const BYTE* packet = b + at;
        if (packet[0] != 0x47)
            return false;
        const int pid = (packet[1] & 0x1F) << 8 | packet[2];
        if (!(packet[1] & 0x40) || std::find(pids.begin(), pids.end(), pid) == pids.end())
            continue;
        size_t q = 4;
        if (packet[3] & 0x20)
            q += 1 + packet[4];
        const bool videoPes = q + 4 <= 188 && packet[q] == 0 && packet[q + 1] == 0 && packet[q + 2] == 1 &&
                              (packet[q + 3] & 0xF0) == 0xE0;
        if (videoPes)
            return true;
    }
    return false;
}

Damage DamageOf(const BYTE* b, size_t got, int64_t fileSize)
{
    if (got >= 12 && Le32(b) == FourCC("RIFF") && Le32(b + 8) == FourCC("AVI "))
        return fileSize < kAviFormatEnd ? Damage::CutShort : Damage::None;
    if (got >= 241 && HasDvSequenceSignature(b, 0x07))
        return fileSize < kDvFrame525 ? Damage::CutShort : Damage::Broken;
    size_t start = 0, stride = 0;
    if (FindPacketFraming(b, got, start, stride) &&
        CarriesVideoPes(b, got, start, stride, {0x1011, 0x810, 0x1000}))
        return fileSize < kTsLoadableBytes ? Damage::CutShort : Damage::Broken;
    // An MPEG-2 pack header: what is cut too short to type is a program stream cut short.
    if (got >= 14 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA && (b[4] & 0xC0) == 0x40)
        return fileSize < kPsLoadableBytes ? Damage::CutShort : Damage::None;
    if (got >= 8 && fileSize < kHeaderBytes) {
        static constexpr uint32_t kMovieBoxes[] = {FourCC("ftyp"), FourCC("moov"), FourCC("mdat"), FourCC("wide")};
        if (std::find(std::begin(kMovieBoxes), std::end(kMovieBoxes), Le32(b + 4)) != std::end(kMovieBoxes))
            return Damage::CutShort;
    }
    return Damage::None;
}

} // namespace

void CVideoFile::TellDamage()
{
    if (m_damaged || !m_file)
        return;
    // The caller reports the system's error of the failed step, whatever these reads leave.
    const DWORD systemError = ::GetLastError();
    std::vector<BYTE> head(size_t(std::clamp<int64_t>(m_fileSize, 0, kHeadBytes)));
    DWORD got = 0;
    if (!head.empty() && Seek(0))
        ReadExact(m_file, head.data(), DWORD(head.size()), nullptr, &got);
    switch (DamageOf(head.data(), got, m_fileSize)) {
    case Damage::CutShort: FailDamaged("typing the file", true); break;
    case Damage::Broken: FailDamaged("typing the file", false); break;
    case Damage::None: break;
    }
    SetLastError(systemError);
}
