// The reader's index of the file by GOP: which packs open a GOP, how a picture and its type are
// found in a pack, the scan of one GOP, the last GOP of the file and where a byte position lies.

#include "mpegps/PSDemultiplexor.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs the forward picture test reads ahead for a start code split over two packets; a stream
// whose video pauses for longer has no picture to find there.
constexpr int kLookAheadPacks = kPsPacksPerBlock;

bool IsPictureStartAt(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0; }

} // namespace

bool PSDemultiplexor::IsSequenceHeaderPack(const BYTE* pack, int32_t available) const
{
    PsPesPacket pes;
    if (!FindPesPacket(pack, available, &pes) || pes.streamId != kPsVideoStream)
        return false;
    if (m_untimedPictures) {
        if (FindPictureStartCode(pack, pes.payload, pes.end - 4) < 0)
            return false;
    } else if (pes.ptsDtsFlags == 0) {
        return false;
    }
    return FindStartCode(pack, pes.payload, pes.end - 4, 0xB3) >= 0;
}

bool PSDemultiplexor::FirstPictureType(const BYTE* pack, const PsPesPacket& pes, int32_t margin, int32_t* type)
{
    const int32_t at = FindPictureStartCode(pack, pes.payload, pes.end - 1 - margin);
    if (at < 0)
        return false;
    *type = PictureCodingType(pack + at);
    return true;
}

bool PSDemultiplexor::FindPictureType(const BYTE* pack, int32_t available, int64_t position, int32_t* type,
                                      const BYTE* following, int32_t followingBytes)
{
    PsPesPacket pes;
    if (!FindPesPacket(pack, available, &pes) || pes.streamId != kPsVideoStream || pes.payloadLength <= 0)
        return false;
    const BYTE* end = pack + pes.end;
    const int32_t length = pes.payloadLength;
    // A header whose sixth byte (the picture type's) is in a later packet, however its first five lie.
    const bool mayContinue = end[-1] == 0 || (length >= 3 && end[-3] == 0 && end[-2] == 0 && end[-1] == 1) ||
                             (length >= 4 && IsPictureStartAt(end - 4)) ||
                             (length >= 5 && IsPictureStartAt(end - 5));
    if (mayContinue) {
        const int32_t tail = std::min(length, 5);
        BYTE window[16];
        std::memcpy(window, end - tail, size_t(tail));
        BYTE read[kPsPackSize];
        for (int k = 1; k <= kLookAheadPacks; ++k) {
            // The packs after this one: from the bytes already read while they last, then the file.
            const BYTE* next = nullptr;
            int32_t got = 0;
            const int32_t inBuffer = (k - 1) * kPsPackSize;
            if (following && inBuffer + kPsPackSize <= followingBytes) {
                next = following + inBuffer;
                got = kPsPackSize;
            } else {
                got = ReadAt(position + int64_t(k) * kPsPackSize, read, kPsPackSize);
                next = read;
            }
            if (got < kPsPackSize)
                break;
            PsPesPacket ahead;
            if (!FindPesPacket(next, got, &ahead) || ahead.streamId != kPsVideoStream)
                continue;
            const int32_t take = std::min(ahead.payloadLength, 8);
            std::memcpy(window + tail, next + ahead.payload, size_t(take));
            for (int32_t i = 0; i < tail && i + 5 < tail + take; ++i) {
                if (IsPictureStartAt(window + i)) {
                    *type = PictureCodingType(window + i);
                    return true;
                }
            }
            break;
        }
    }
    return FirstPictureType(pack, pes, 5, type);
}

bool PSDemultiplexor::FindPictureTypeBackward(const BYTE* pack, int32_t available, int32_t* type)
{
    PsPesPacket pes;
    if (!FindPesPacket(pack, available, &pes) || pes.streamId != kPsVideoStream || pes.payloadLength <= 0)
        return false;
    const int32_t tail = std::min(pes.payloadLength, 5);
    BYTE window[10];
    std::memcpy(window, pack + pes.end - tail, size_t(tail));
    std::memcpy(window + tail, m_carry, 5);
    bool found = false;
    for (int32_t i = 0; i < tail && !found; ++i) {
        if (IsPictureStartAt(window + i)) {
            *type = PictureCodingType(window + i);
            found = true;
        }
    }
    if (!found)
        found = FirstPictureType(pack, pes, 5, type);
    std::memset(m_carry, 0xFF, sizeof m_carry);
    std::memcpy(m_carry, pack + pes.payload, size_t(std::min(pes.payloadLength, 5)));
    return found;
}

int32_t PSDemultiplexor::ScanGop(int64_t position, PsGopInfo* gop)
{
    *gop = PsGopInfo{};
    gop->startPosition = position;
    m_presentation.clear();
    int64_t block = position / kPsBlockSize * kPsBlockSize;
    int32_t first = int32_t(position - block) / kPsPackSize * kPsPackSize;
    int64_t anchor = 0, previousAnchor = 0;
    bool haveAnchor = false, havePrevious = false;
    int iCount = 0, pictures = 0, leading = 0;
    // The file's first GOP when closed: its leading pictures are its first frames.
    const bool ownLeading = m_firstGopClosed && position == m_firstVideoPosition;
    const auto result = [&](int32_t frames) {
        gop->frameCount = std::max(0, frames - leading);
        gop->leadingCount = leading;
        std::sort(m_presentation.begin(), m_presentation.end());
        if (ownLeading && !m_presentation.empty())
            gop->iPts = m_presentation.front();
        return gop->frameCount;
    };
    BYTE* buffer = m_loadBuffer.data();
    for (;;) {
        const int32_t got = ReadAt(block, buffer, kPsBlockSize);
        if (got <= 0)
            break;
        for (int32_t at = first; at < got; at += kPsPackSize) {
            const BYTE* pack = buffer + at;
            const int32_t available = std::min(kPsPackSize, got - at);
            const int64_t here = block + at;
            int32_t type = 0;
            if (!FindPictureType(pack, available, here, &type, pack + kPsPackSize, got - at - kPsPackSize))
                continue;
            ++pictures;
            if (iCount == 2 && type != 3) {
                gop->endPosition = here;
                return result(pictures - 2);
            }
            int64_t v = 0;
            int64_t pts = 0;
            if (ReadPesPts(pack, available, &pts)) {
                v = pts;
                if (type == 1 || !haveAnchor || pts > anchor) {
                    previousAnchor = anchor;
                    havePrevious = haveAnchor;
                    anchor = pts;
                    haveAnchor = true;
                }
            } else if (type == 3) {
                v = anchor - 1;
            } else {
                v = anchor + (type == 2 ? 2 : 3);
                previousAnchor = anchor;
                havePrevious = haveAnchor;
                anchor = v;
                haveAnchor = true;
            }
            if (type == 1) {
                if (iCount == 0) {
                    gop->iPts = v;
                    gop->iPosition = here;
                    pictures = 1;
                    m_presentation.push_back(v);
                } else {
                    gop->nextIPts = v;
                    gop->nextPosition = here;
                    if (v >= gop->iPts)
                        m_presentation.push_back(v);
                }
                ++iCount;
            } else if (iCount >= 1) {
                // Only the I picture is an anchor so far: a B picture here belongs to the GOP before.
                const bool leads = !havePrevious || (iCount == 1 && previousAnchor < gop->iPts);
                if (leads && !ownLeading)
                    ++leading;
                if (v >= gop->iPts || (leads && ownLeading))
                    m_presentation.push_back(v);
            }
        }
        block += got;
        first = 0;
    }
    gop->endPosition = gop->nextPosition = block;
    return result(pictures - (iCount == 2 ? 1 : 0));
}

bool PSDemultiplexor::ScanLastGop()
{
    if (m_fileSize < kPsPackSize)
        return false;
    int64_t block = (m_fileSize - kPsPackSize) / kPsBlockSize * kPsBlockSize;
    int count = 0, bRun = 0;
    uint64_t largest = 0;
    std::memset(m_carry, 0xFF, sizeof m_carry);
    BYTE* buffer = m_loadBuffer.data();
    for (int blocks = 0; blocks < 256; ++blocks) {
        const int32_t got = ReadAt(block, buffer, kPsBlockSize);
        if (got <= 0)
            return false;
        for (int32_t at = (got / kPsPackSize - 1) * kPsPackSize; at >= 0; at -= kPsPackSize) {
            const BYTE* pack = buffer + at;
            int32_t type = 0;
            if (!FindPictureTypeBackward(pack, kPsPackSize, &type))
                continue;
            ++count;
            int64_t pts = 0;
            const bool timed = ReadPesPts(pack, kPsPackSize, &pts);
            if (timed && uint64_t(pts) > largest)
                largest = uint64_t(pts);
            if (type == 1) {
                // A file of one closed GOP: its leading pictures are its first frames.
                const bool owned = m_firstGopClosed && block + at == m_firstGop.iPosition;
                m_lastGopIPts = owned ? m_firstGop.iPts : timed ? pts : 0;
                m_lastGopIPosition = block + at;
                m_lastGopFrameCount = std::max(0, count - 1 - (owned ? 0 : bRun));
                m_lastGopLargestPts = int64_t(largest);
                return true;
            }
            bRun = type == 2 ? 0 : bRun + 1;
        }
        if (block == 0)
            return false;
        block = block >= kPsBlockSize ? block - kPsBlockSize : 0;
    }
    return false;
}

bool PSDemultiplexor::LocateGop(int64_t position, PsGopInfo* gop)
{
    const int64_t x = position / kPsPackSize * kPsPackSize;
    *gop = PsGopInfo{};
    if (x <= m_firstVideoPosition) {
        *gop = m_firstGop;
        gop->startPosition = m_firstVideoPosition;
        gop->pictureTime = m_firstGop.iPts;
        gop->frameIndex = 0;
        gop->leadingCount = 0;
        // A stop frame of this GOP is looked up in its own pictures, not in the GOP scanned last.
        m_presentation = m_firstGopPresentation;
        return true;
    }
    if (x >= m_fileSize) {
        gop->startPosition = m_lastGopIPosition;
        gop->iPosition = m_lastGopIPosition;
        gop->iPts = m_lastGopIPts;
        gop->frameCount = m_lastGopFrameCount;
        gop->frameIndex = std::max(0, m_lastGopFrameCount - 1);
        gop->pictureTime = m_lastGopLargestPts;
        gop->endPosition = gop->nextPosition = m_fileSize;
        return true;
    }
    // The sequence-header pack at or before x.
    BYTE* buffer = m_loadBuffer.data();
    int64_t block = x / kPsBlockSize * kPsBlockSize;
    int32_t from = int32_t(x - block);
    int64_t header = -1;
    for (;;) {
        const int32_t got = ReadAt(block, buffer, kPsBlockSize);
        if (got <= 0)
            return false;
        for (int32_t at = std::min(from, (got - 1) / kPsPackSize * kPsPackSize); at >= 0; at -= kPsPackSize) {
            if (IsSequenceHeaderPack(buffer + at, std::min(kPsPackSize, got - at))) {
                header = block + at;
                break;
            }
        }
        if (header >= 0 || block == 0)
            break;
        block -= kPsBlockSize;
        from = kPsBlockSize - kPsPackSize;
    }
    if (header < 0)
        return false;
    ScanGop(header, gop);
    if (header >= m_lastGopIPosition)
        gop->frameCount = m_lastGopFrameCount;
    const int64_t span = gop->nextPosition - gop->iPosition;
    int64_t index = 0;
    if (span > 0 && gop->frameCount > 0)
        index = std::min<int64_t>((x - gop->iPosition) * gop->frameCount / span, gop->frameCount - 1);
    gop->frameIndex = int32_t(std::max<int64_t>(index, -gop->frameCount));
    gop->pictureTime = GetGopPictureTime(gop->frameIndex);
    gop->startPosition = header;
    return true;
}

int64_t PSDemultiplexor::GetGopPictureTime(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_presentation.size())
        return -1;
    return m_presentation[size_t(index)];
}
