// Typing of MP4/MOV files and the frame index of DV in MOV, through the MP4 box reader.

#include "core/videofile/VideoFile.h"

#include "core/mp4/Mp4RawReader.h"
#include "core/videofile/VideoFileInternal.h"

#include <algorithm>

using namespace Mpeg4DemuxNamespace;

bool CVideoFile::DetectMp4()
{
    CMP4RawReader reader;
    if (FAILED(reader.Open(m_file, nullptr))) {
        // A movie whose boxes the reader refused (a table claiming more than the file holds) is a
        // damaged movie, not a file of another kind: its opener says so.
        using videofile::FourCC;
        static constexpr uint32_t kTopBoxes[] = {FourCC("ftyp"), FourCC("moov"), FourCC("mdat"), FourCC("wide"),
                                                 FourCC("free"), FourCC("skip"), FourCC("pnot")};
        if (std::find(std::begin(kTopBoxes), std::end(kTopBoxes), videofile::Le32(m_header + 4)) != std::end(kTopBoxes))
            FailDamaged("reading the movie's sample tables", false);
        return false;
    }
    Mp4Track* video = reader.VideoTrack();
    if (!video) {
        // A movie whose video track the reader left out as broken, with its sound still there.
        if (reader.Movie() && reader.Movie()->brokenTracks > 0)
            FailDamaged("reading the movie's video track", false);
        return false;
    }
    const Mp4TrackFormat& format = *video->Format();
    const bool dv = Mp4IsDvEntryType(format.entryType);
    uint32_t subKind = 5;
    if (!dv) {
        switch (format.kind) {
        case Mp4KindH264: subKind = 1; break;
        case Mp4KindHevc: subKind = 2; break;
        case Mp4KindMpeg4Video: subKind = 3; break;
        case Mp4KindMpeg2Video: subKind = 4; break;
        default: return false;
        }
        switch (reader.GetAudioType()) {
        case Mp4AudioNone:
        case Mp4AudioAc3:
        case Mp4AudioAac:
        case Mp4AudioPcmLittleEndian:
        case Mp4AudioPcmBigEndian: break;
        default: return false;
        }
    }
    m_type = dv ? VideoFileDvMov : VideoFileMp4;
    m_codec = format.fourcc != 0 ? format.fourcc : subKind;
    m_frameCount = video->Index()->sampleCount;
    return true;
}

namespace {

// The end of the top-level box holding position; the file's end when the boxes do not say.
int64_t TopLevelBoxEnd(Mpeg4DemuxNamespace::CMP4RawReader& reader, int64_t position, int64_t fileSize)
{
    constexpr int kBoxesWalked = 4096;
    int64_t pos = 0;
    for (int n = 0; n < kBoxesWalked && pos + 8 <= fileSize; ++n) {
        BYTE h[16];
        const int32_t want = pos + 16 <= fileSize ? 16 : 8;
        if (FAILED(reader.Read(pos, want, h)))
            break;
        const uint64_t small = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
        uint64_t size = small;
        if (small == 1 && want == 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | h[i];
        }
        if (small == 0 || size < 8 || size > static_cast<uint64_t>(fileSize - pos))
            break;
        const int64_t end = pos + static_cast<int64_t>(size);
        if (position < end)
            return end;
        pos = end;
    }
    return fileSize;
}

} // namespace

bool CVideoFile::BuildMovIndex()
{
    CMP4RawReader reader;
    if (FAILED(reader.Open(m_file, nullptr)) || !reader.VideoTrack())
        return false;
    const Mp4SampleIndex& index = *reader.VideoTrack()->Index();
    // Only the frames the file can hold get a place in the index, however many the table claims.
    const int32_t count = index.SamplesInFile(m_fileSize);
    m_frameSize = uint32_t(std::max(index.largestSampleSize, 0));
    try {
        m_index.reserve(size_t(std::max(count, 0)));
    } catch (const std::bad_alloc&) {
        Fail(VideoFileOutOfMemory, "allocating the frame index");
        return false;
    }
    // A sample table may list more frames than a cut-off file still holds: the index ends with the
    // last frame whose data is in the file.
    size_t whole = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t offset = index.GetSampleOffset(k);
        const int64_t size = index.SampleSize(k);
        const bool inFile = offset > 0 && offset <= m_fileSize && size <= m_fileSize - offset;
        if (size < 5 || !inFile) {
            m_index.push_back(-1);
        } else {
            m_index.push_back(offset);
            ++m_presentCount;
        }
        if (inFile)
            whole = m_index.size();
    }
    m_index.resize(whole);

    int64_t previous = 0, largest = 0, lastEnd = 0;
    for (size_t k = 0; k < m_index.size(); ++k) {
        if (m_index[k] < 0)
            continue;
        largest = std::max(largest, m_index[k] - previous);
        previous = m_index[k];
        lastEnd = m_index[k] + index.SampleSize(int32_t(k));
    }
    // The trailer reaches to the end of the top-level box that holds the last frame, not past it.
    if (m_presentCount > 0)
        largest = std::max(largest, TopLevelBoxEnd(reader, lastEnd - 1, m_fileSize) - lastEnd);
    m_largestBlock = std::max<int64_t>(largest, m_frameSize);
    return !m_index.empty();
}
