/*
 * Gets GPS fixes from a text track by reading the sync sample at or before the wanted one,
 * unwrapping its length-prefixed text and handing that to the NMEA parser once it looks like NMEA.
 */
#include "core/mp4/Mp4NmeaReader.h"

#include "core/camera/NmeaSentences.h"
#include "core/mp4/Mp4Track.h"

#include <vector>

namespace {

// The text of a "text" sample: 16-bit length, then the characters. Null when the length does not fit.
char* SampleText(std::vector<BYTE>& buffer, int32_t size)
{
    if (size < 2)
        return nullptr;
    const int32_t length = ReadBE16(buffer.data());
    if (length > size - 2)
        return nullptr;
    // When the text fills the sample this is index size, so the buffer from ReadMetaSample must
    // have at least one byte to spare after the sample.
    buffer[size_t(2 + length)] = 0;
    return reinterpret_cast<char*>(buffer.data() + 2);
}

} // namespace

bool Mp4NmeaReader::Probe()
{
    const auto& index = m_track.Index();
    if (m_track.GetKind() != Mp4KindText || !index || index->largestSampleSize <= 2)
        return false;
    std::vector<BYTE> buffer;
    int32_t size = 0;
    if (FAILED(m_track.ReadMetaSample(m_track.SyncTable()->SyncSampleBefore(0), buffer, &size)))
        return false;
    const char* text = SampleText(buffer, size);
    return text && LooksLikeNmea(text);
}

HRESULT Mp4NmeaReader::ReadFix(int32_t n, GpsFixValues* fix)
{
    // Samples of two bytes or less have room for the length field but no text.
    if (m_track.Index()->largestSampleSize <= 2)
        return E_FAIL;
    std::vector<BYTE> buffer;
    int32_t size = 0;
    HRESULT hr = m_track.ReadMetaSample(m_track.SyncTable()->SyncSampleBefore(n), buffer, &size);
    if (FAILED(hr))
        return hr;
    char* text = SampleText(buffer, size);
    if (!text || !LooksLikeNmea(text))
        return E_FAIL;
    ReadNmeaSentences(text, size_t(size), fix);
    return S_OK;
}
