/*
 * Turns audio media types into sample entries and adapts the sample data that goes with them. The
 * base constructor copies the WAVEFORMATEX once and Wave() serves that copy, while bytes beyond it
 * are read from the format block in m_mt. Each WriteSampleEntry opens an entry inside the stsd,
 * writes its fields and passes its first failure to CloseEntry. AAC samples may lose an ADTS
 * header on the way to the box, and PCM samples can be shortened at the front.
 */
#include "writers/AudioHandlers.h"

#include "writers/MuxMediaTypes.h"
#include "writers/SampleEntry.h"

#include <algorithm>
#include <cstring>

namespace Mpeg4MuxNamespace {

// ---------------------------------------------------------------------------------------------
// AudioHandler

AudioHandler::AudioHandler(const AM_MEDIA_TYPE& mt) : TypeHandler(mt)
{
    // A shorter block leaves m_wave all zeros, so later code sees rate 0 and format tag 0 instead
    // of reading past the end.
    if (m_mt.pbFormat && m_mt.cbFormat >= sizeof(WAVEFORMATEX))
        std::memcpy(&m_wave, m_mt.pbFormat, sizeof(m_wave));
}

DWORD AudioHandler::TrackKindCode() const { return FourCC("soun"); }

uint32_t AudioHandler::TimeScale() const { return SoundTimeScale(m_wave.nSamplesPerSec); }

int AacFrequencyIndex(DWORD rate)
{
    // The position in the table is the index: 44100 gives 4. An unlisted rate yields 0, the same
    // index as 96000.
    static constexpr DWORD kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == rate)
            return i;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// AACHandler

AACHandler::AACHandler(const AM_MEDIA_TYPE& mt) : AudioHandler(mt)
{
    // Taken as raw AAC by its subtype: the copy carries the raw AAC tag.
    if (m_mt.pbFormat && m_mt.cbFormat >= sizeof(WAVEFORMATEX) && m_mt.subtype == MEDIASUBTYPE_RAW_AAC1)
        reinterpret_cast<WAVEFORMATEX*>(m_mt.pbFormat)->wFormatTag = WAVE_FORMAT_RAW_AAC1;
}

// A header is recognised only when the format is a bare WAVEFORMATEX, the sync bits match and the
// frame length equals the sample length. A sample with several frames, or part of one, is
// therefore kept whole.
size_t AACHandler::AdtsHeaderLength(const BYTE* data, size_t length) const
{
    if (length <= 7 || m_mt.cbFormat != sizeof(WAVEFORMATEX) || data[0] != 0xFF || data[1] < 0xF0)
        return 0;
    // The 13-bit frame length spans three bytes. With low bits 0 in data[3], 0x2E in data[4] and
    // 0x7F in data[5] it is (46 << 3) | 3 = 371.
    const size_t frameLength = (size_t(data[3] & 0x03) << 11) | (size_t(data[4]) << 3) | (data[5] >> 5);
    if (frameLength != length)
        return 0;
    const bool protectionAbsent = data[1] & 1;
    // A clear protection bit means that a two-byte CRC follows the 7-byte header.
    return protectionAbsent ? 7 : 9;
}

HRESULT AACHandler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    const size_t header = length > 0 ? AdtsHeaderLength(data, size_t(length)) : 0;
    // Catches empty samples, and an 8- or 9-byte sample with a 9-byte header, where the
    // subtraction below would leave nothing or go negative.
    if (header >= size_t(length > 0 ? length : 0))
        return TypeHandler::AppendSampleData(box, data, length, appended);
    return TypeHandler::AppendSampleData(box, data + header, length - LONG(header), appended);
}

// The size of the format block decides the source: built from rate and channels for a bare
// WAVEFORMATEX, otherwise taken from the bytes behind it.
bool AACHandler::SpecificConfig(std::vector<BYTE>& config) const
{
    config.clear();
    const WAVEFORMATEX& wave = Wave();
    const ULONG size = m_mt.pbFormat ? m_mt.cbFormat : 0;
    // Here the bytes after the WAVEFORMATEX are further HEAACWAVEINFO fields, not a configuration
    // that could be copied.
    const bool rawHeAac = wave.wFormatTag == WAVE_FORMAT_MPEG_HEAAC && size >= 30;
    if (size == sizeof(WAVEFORMATEX) || rawHeAac) {
        // Channel configuration 7 stands for eight channels; the lower counts are used as they
        // are.
        const int channels = wave.nChannels == 8 ? 7 : wave.nChannels;
        const int index = AacFrequencyIndex(wave.nSamplesPerSec);
        // Five bits of object type (2, AAC LC), four of frequency index and four of channels.
        // 44100 Hz stereo has index 4 and gives 0x12 0x10.
        config.push_back(BYTE((2 << 3) | (index >> 1)));
        config.push_back(BYTE(((index & 1) << 7) | ((channels & 0x0F) << 3)));
        return true;
    }
    if (size == sizeof(WAVEFORMATEX) + 2) {
        BYTE first = m_mt.pbFormat[18];
        // The top five bits are the object type, and 16 to 23 are the values where it is 2. Other
        // bytes keep their low three bits and get type 2: 0x2B becomes 0x13.
        if (first < 16 || first > 23)
            first = BYTE((first & 7) | 0x10);
        config.push_back(first);
        config.push_back(m_mt.pbFormat[19]);
        return true;
    }
    if (size > sizeof(WAVEFORMATEX)) {
        config.assign(m_mt.pbFormat + sizeof(WAVEFORMATEX), m_mt.pbFormat + size);
        return true;
    }
    return false;
}

HRESULT AACHandler::WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale)
{
    Atom entry(&stsd, FourCC("mp4a"));
    HRESULT result = WriteSoundEntryFields(entry, dataReferenceIndex, 2, 16, timeScale);
    std::vector<BYTE> config;
    EsdsFields esds(trackId, 0x40, 0x15);
    esds.withSpecificInfo = SpecificConfig(config);
    // esds holds a bare pointer into config, so config must stay alive and unchanged until
    // WriteEsds returns.
    esds.specificInfo = config.data();
    esds.specificInfoLength = config.size();
    HRESULT hr = WriteEsds(entry, esds);
    if (SUCCEEDED(result))
        result = hr;
    return CloseEntry(entry, result);
}

// ---------------------------------------------------------------------------------------------
// MPEG2AudioHandler

HRESULT MPEG2AudioHandler::WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale)
{
    const WAVEFORMATEX& wave = Wave();
    Atom entry(&stsd, FourCC("mp4a"));
    HRESULT result = WriteSoundEntryFields(entry, dataReferenceIndex, wave.nChannels,
                                           wave.wBitsPerSample ? wave.wBitsPerSample : 16, timeScale);
    // fwHeadFlags of MPEG1WAVEFORMAT: ACM_MPEG_ID_MPEG1 marks MPEG-1 audio.
    WORD headFlags = 0;
    // The flags occupy bytes 30 and 31. With a shorter block headFlags stays 0 and the entry gets
    // 0x69.
    if (m_mt.pbFormat && m_mt.cbFormat >= 32)
        std::memcpy(&headFlags, m_mt.pbFormat + 30, 2);
    EsdsFields esds(trackId, BYTE((headFlags & 0x10) ? 0x6B : 0x69), 0x15);
    HRESULT hr = WriteEsds(entry, esds);
    if (SUCCEEDED(result))
        result = hr;
    return CloseEntry(entry, result);
}

// ---------------------------------------------------------------------------------------------
// WaveHandler

bool WaveHandler::UsesFixedSizeUnits() const
{
    const WAVEFORMATEX& wave = Wave();
    // The rate limit matches the "sowt" entry, which stores the rate shifted left by 16 in 32
    // bits; 96000 would not fit. WriteSampleEntry chooses its layout by this same test, so both
    // stay in step.
    return wave.wFormatTag == WAVE_FORMAT_PCM && wave.nChannels <= 2 && wave.nSamplesPerSec <= 65535 &&
           wave.nBlockAlign > 0;
}

HRESULT WaveHandler::WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale)
{
    const WAVEFORMATEX& wave = Wave();
    if (UsesFixedSizeUnits()) {
        Atom entry(&stsd, FourCC("sowt"));
        // A version 1 QuickTime sound description: four 32-bit fields follow the usual ones. For
        // 16-bit stereo the values at 32 and 36 are 2 and 4, bytes per channel and per frame.
        BYTE b[44] = {};
        PutBE16(b + 6, uint32_t(dataReferenceIndex));
        PutBE16(b + 8, 1);
        PutBE16(b + 16, wave.nChannels);
        PutBE16(b + 18, wave.wBitsPerSample == 8 ? 8 : 16);
        PutBE16(b + 20, 0xFFFF);
        PutBE32(b + 24, uint32_t(wave.nSamplesPerSec) << 16);
        PutBE32(b + 28, 1);
        PutBE32(b + 32, wave.wBitsPerSample / 8u);
        PutBE32(b + 36, wave.wBitsPerSample / 8u * wave.nChannels);
        PutBE32(b + 40, 2);
        return CloseEntry(entry, entry.WriteEnd(b, sizeof(b)));
    }
    const DWORD type = wave.wFormatTag == kWaveFormatMuLaw  ? FourCC("ulaw")
                       : wave.wFormatTag == kWaveFormatALaw ? FourCC("alaw")
                                                            : FourCC("lpcm");
    Atom entry(&stsd, type);
    HRESULT result = WriteSoundEntryFields(entry, dataReferenceIndex, 2, 16, timeScale);
    EsdsFields esds(trackId, 0xC0, 0x15);
    esds.withSpecificInfo = true;
    esds.specificInfo = m_mt.pbFormat;
    // The block's real size caps the length, so a cbSize larger than the data present cannot cause
    // a read past its end.
    esds.specificInfoLength = m_mt.pbFormat ? std::min<size_t>(sizeof(WAVEFORMATEX) + wave.cbSize, m_mt.cbFormat) : 0;
    HRESULT hr = WriteEsds(entry, esds);
    if (SUCCEEDED(result))
        result = hr;
    return CloseEntry(entry, result);
}

bool WaveHandler::TrimStart(IMediaSample* sample, REFERENCE_TIME time)
{
    const WAVEFORMATEX& wave = Wave();
    if (wave.wFormatTag != WAVE_FORMAT_PCM || !sample)
        return false;
    REFERENCE_TIME start = 0, stop = 0;
    // Success codes other than S_OK are refused as well, because the stop time is needed for
    // SetTime below.
    if (sample->GetTime(&start, &stop) != S_OK)
        return false;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return false;
    // Times are in 100 ns units: cutting 100000 (10 ms) at 48000 Hz gives 480 frames, or 1920
    // bytes with a block align of 4. Counting whole frames keeps the channels aligned.
    const int64_t frames = (time - start) * int64_t(wave.nSamplesPerSec) / 10000000;
    const LONG length = sample->GetActualDataLength();
    int64_t drop = frames * wave.nBlockAlign;
    // A time before the sample's start drops nothing; one past its end leaves an empty sample.
    if (drop < 0)
        drop = 0;
    if (drop > length)
        drop = length;
    // The ranges can overlap, which memcpy does not allow.
    if (drop)
        std::memmove(data, data + drop, size_t(length - drop));
    sample->SetActualDataLength(LONG(length - drop));
    REFERENCE_TIME newStart = time;
    sample->SetTime(&newStart, &stop);
    return true;
}

} // namespace Mpeg4MuxNamespace
