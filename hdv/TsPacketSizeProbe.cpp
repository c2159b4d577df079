/*
 * Learns a transport stream's packet size from the spacing of its sync bytes, then walks the
 * packets and notes which known stream identifiers occur. ProbeTsPacketSize does both on a file,
 * and the walk depends on the size and first offset found before it. The caller's outputs are
 * written only when both steps succeed.
 */
#include "hdv/TsPacketSizeProbe.h"

#include "win32/Kernel.h"

#include <vector>

namespace {

constexpr size_t kHeadBytes = 0xBC00;
constexpr size_t kScanBytes = 0x200000;
constexpr BYTE kSync = 0x47;

} // namespace

bool FindTsPacketSize(const BYTE* head, size_t size, int* packetSize, size_t* firstSync)
{
    size_t first = 0;
    while (first < 94 && first < size && head[first] != kSync)
        ++first;
    if (first >= 94 || first >= size)
        return false;
    size_t distance = 0;
    // The second sync byte is looked for 188 to 281 bytes after the first, and the surplus becomes
    // part of the packet size: with 4 extra bytes per packet, distance ends at 4 and packet is
    // 192.
    while (distance < 94 && first + 188 + distance < size && head[first + 188 + distance] != kSync)
        ++distance;
    if (distance >= 94 || first + 188 + distance >= size)
        return false;
    const size_t packet = 188 + distance;
    // A 0x47 can also occur in payload, so ten more packets must start with one at the same
    // spacing; i begins at 1 because first + packet was matched above.
    for (size_t i = 1; i <= 10; ++i) {
        const size_t at = first + (i + 1) * packet;
        if (at >= size || head[at] != kSync)
            return false;
    }
    *packetSize = static_cast<int>(packet);
    *firstSync = first;
    return true;
}

bool ScanTsStreams(const BYTE* data, size_t size, int packetSize, size_t firstSync, TsStreamsFound* found)
{
    *found = TsStreamsFound{};
    for (size_t at = firstSync; at + packetSize <= size; at += packetSize) {
        const BYTE* p = data + at;
        if (p[0] != kSync)
            return false;
        // The 13-bit PID is the low five bits of byte 1 and all of byte 2: 0x48 0x10 gives 0x810.
        switch (((p[1] & 0x1F) << 8) | p[2]) {
        case 0x810: found->video = 1; break;
        case 0x814: found->audio = 1; break;
        case 0x811: found->cameraPacks = 1; break;
        case 0x1000: found->video = found->secondPids = 1; break;
        case 0x1002: found->audio = found->secondPids = 1; break;
        case 0xF02: found->cameraPacks = found->secondPids = 1; break;
        default: break;
        }
        if (found->video && found->audio && found->cameraPacks)
            break;
    }
    return true;
}

bool ProbeTsPacketSize(const char* path, BYTE* video, BYTE* audio, BYTE* cameraPacks, BYTE* secondPids)
{
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                             nullptr);
    if (file == INVALID_HANDLE_VALUE || !file)
        return false;
    std::vector<BYTE> buffer(kScanBytes);
    DWORD got = 0;
    bool ok = ReadFile(file, buffer.data(), kHeadBytes, &got, nullptr) && got == kHeadBytes;
    int packet = 0;
    size_t first = 0;
    ok = ok && FindTsPacketSize(buffer.data(), got, &packet, &first);
    TsStreamsFound found;
    if (ok) {
        // Back to the start, because firstSync is an offset from the file's beginning. The second
        // read may return less than 2 MB; only the bytes got are scanned.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        ok = ReadFile(file, buffer.data(), kScanBytes, &got, nullptr) &&
             ScanTsStreams(buffer.data(), got, packet, first, &found);
    }
    CloseHandle(file);
    if (!ok)
        return false;
    *video = found.video;
    *audio = found.audio;
    *cameraPacks = found.cameraPacks;
    *secondPids = found.secondPids;
    return true;
}
