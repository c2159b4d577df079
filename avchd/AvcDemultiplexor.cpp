// The AVCHD demultiplexer's pins: their media types, the decoders downstream of the video pin
// that change how samples are sent, and the delimiter split.

#include "avchd/AvcDemultiplexor.h"

#include "core/graph/GraphPins.h"

#include <algorithm>
#include <cstring>

namespace {

// Decoders that want samples before the start frame marked as preroll.
constexpr CLSID kQsvAvcDecoder{0xC1659742, 0xBE12, 0x11E1, {0x9B, 0x94, 0x1D, 0xDE, 0x61, 0x88, 0x70, 0x9B}};
constexpr CLSID kDtvDvdDecoder{0x212690FB, 0x83E5, 0x4526, {0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD}};
constexpr CLSID kPrerollDecoder{0x6F513D27, 0x97C3, 0x453C, {0x87, 0xFE, 0xB2, 0x4A, 0xE5, 0x0B, 0x16, 0x01}};
// The decoder that wants the first delimiter of a run apart.
constexpr CLSID kLavVideoDecoder{0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};

const BYTE kSplitDelimiter[6] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x50};

} // namespace

// Cuts a sample after its fifth byte: 1000 bytes become 5 in the original and 995 in a second
// sample, which is returned and must be sent after it. The caller owns the reference to that
// second sample. A null result means the sample goes out whole.
IMediaSample* AVCDemuxOutputPin::SplitBeforeSend(IMediaSample* sample)
{
    auto* demux = static_cast<AVCDemultiplexor*>(m_pDemux);
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (!m_splitArmed || !demux->DelimiterSplit() || length < 6 || FAILED(sample->GetPointer(&data)) ||
        std::memcmp(data, kSplitDelimiter, sizeof kSplitDelimiter) != 0)
        return nullptr;
    // One split per arming: the flag drops only when a sample matches, so samples without the
    // delimiter leave it set.
    m_splitArmed = false;
    IMediaSample* second = nullptr;
    // The original still occupies its own buffer, so a pool with a single buffer could never
    // supply this one.
    if (FAILED(GetDeliveryBuffer(&second, nullptr, nullptr, 0)) || !second)
        return nullptr;
    BYTE* rest = nullptr;
    second->GetPointer(&rest);
    // Limited to the new buffer's capacity so that the copy cannot overrun it.
    const LONG moved = std::min<LONG>(length - 5, second->GetSize());
    std::memcpy(rest, data + 5, size_t(moved));
    second->SetActualDataLength(moved);
    sample->SetActualDataLength(5);
    return second;
}

// Chooses the sending behaviour from the class ID of the filter directly behind the pin, so a
// filter placed in between hides the decoder. If the ID cannot be read, both flags keep their
// values.
void AVCDemultiplexor::OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin)
{
    TsDemultiplexor::OnVideoPinConnected(pin, receivePin);
    CLSID clsid{};
    if (GetPinFilterClassId(receivePin, &clsid)) {
        m_prerollMarking = clsid == kQsvAvcDecoder || clsid == kDtvDvdDecoder || clsid == kPrerollDecoder;
        m_delimiterSplit = clsid == kLavVideoDecoder;
    }
}

int64_t AVCDemultiplexor::SampleTime(int64_t pts) const
{
    // Converts 90 kHz ticks to 100 ns units, multiplying first to keep precision. With no bias, a
    // stamp 9009 ticks after m_gopFirstPts and 6006 ticks for the frame index leave 3003, or
    // 333666. Stamps before that start point come out negative.
    return (pts + m_timestampBias - FrameTicks(m_frameIndex) - m_gopFirstPts) * 1000 / 9;
}

// Reads the stream facts already held in members, so picture size, rates, sequence header and
// audio format must be set before this runs.
void AVCDemultiplexor::BuildMediaTypes()
{
    // Video: MPEG2VIDEOINFO with the sequence header behind it.
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_H264);
    video.SetFormatType(&FORMAT_MPEG2Video);
    video.SetVariableSize();
    video.SetTemporalCompression(TRUE);
    // The structure already ends in one DWORD of sequence header, so the size is counted from that
    // field's offset. With an empty header the format is 132 bytes, while the allocation stays at
    // the full 136 so that writing the structure remains in bounds.
    const ULONG formatBytes = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + m_sequenceHeader.size());
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(video.AllocFormatBuffer(std::max<ULONG>(formatBytes, sizeof(MPEG2VIDEOINFO))));
    std::memset(info, 0, std::max<ULONG>(formatBytes, sizeof(MPEG2VIDEOINFO)));
    video.cbFormat = formatBytes;
    info->hdr.rcSource = {0, 0, m_width, m_height};
    info->hdr.rcTarget = {0, 0, m_width, m_height};
    // If either rate value is zero, the frame time stays 0 and no division takes place.
    if (m_rateNum && m_rateDen)
        info->hdr.AvgTimePerFrame = REFERENCE_TIME(m_rateDen) * 10000000 / m_rateNum;
    info->hdr.dwInterlaceFlags = m_interlaceMode == 1 ? 0x85 : 0;
    info->hdr.dwPictAspectRatioX = 16;
    info->hdr.dwPictAspectRatioY = 9;
    info->hdr.bmiHeader.biSize = 40;
    info->hdr.bmiHeader.biWidth = m_width;
    info->hdr.bmiHeader.biHeight = m_height;
    info->hdr.bmiHeader.biCompression = MAKEFOURCC('h', '2', '6', '4');
    info->dwProfile = DWORD(m_profile);
    info->dwLevel = DWORD(m_level);
    info->cbSequenceHeader = DWORD(m_sequenceHeader.size());
    std::memcpy(info->dwSequenceHeader, m_sequenceHeader.data(), m_sequenceHeader.size());
    OutputPin(VideoPin)->SetOutputType(video, kAvcVideoBufferBytes, kAvcVideoBuffers);

    CMediaType audio;
    audio.SetType(&MEDIATYPE_Audio);
    if (m_audio.type == AvcAudioAc3 || m_audio.type == AvcAudioLpcm) {
        WAVEFORMATEX wave{};
        wave.nChannels = WORD(m_audio.channels);
        wave.nSamplesPerSec = DWORD(m_audio.sampleRate);
        if (m_audio.type == AvcAudioAc3) {
            audio.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
            audio.SetSampleSize(1);
            wave.wFormatTag = 0x2000;
            // The bit rate is held in kbit/s: 448 becomes 56000 bytes per second.
            wave.nAvgBytesPerSec = DWORD(m_audio.bitRate) * 1000 / 8;
            wave.nBlockAlign = WORD(m_audio.ac3FrameBytes ? m_audio.ac3FrameBytes : 1);
        } else {
            // Subtype and format tag must change together, as both tell the decoder which kind of
            // LPCM arrives.
            audio.SetSubtype(m_pcmOutput ? &MEDIASUBTYPE_PCM : &MEDIASUBTYPE_DVD_LPCM_AUDIO);
            wave.wFormatTag = m_pcmOutput ? WAVE_FORMAT_PCM : 0;
            wave.wBitsPerSample = WORD(m_audio.bitsPerSample);
            // Bytes for one sample across all channels: 16 bits and 2 channels give 4, and at
            // 48000 Hz 192000 bytes per second.
            wave.nBlockAlign = WORD(m_audio.bitsPerSample * m_audio.channels / 8);
            wave.nAvgBytesPerSec = DWORD(wave.nBlockAlign) * wave.nSamplesPerSec;
            // A size of 0 would declare variable-size samples, so at least 1 is passed.
            audio.SetSampleSize(std::max<ULONG>(1, wave.nBlockAlign));
        }
        audio.SetFormatType(&FORMAT_WaveFormatEx);
        audio.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
    } else {
        // No audio a decoder could take: the graphs see "other" and build no audio chain.
        audio.SetSubtype(&MEDIASUBTYPE_None);
        audio.SetFormatType(&FORMAT_None);
    }
    OutputPin(AudioPin)->SetOutputType(audio, m_audioBufferBytes, kAvcAudioBuffers);

    CMediaType meta;
    meta.SetType(&MEDIATYPE_Stream);
    meta.SetSubtype(&MEDIASUBTYPE_None);
    meta.SetFormatType(&FORMAT_None);
    // No format block describes these samples; the receiver has to know the AvcMetaSample layout.
    OutputPin(MetaPin)->SetOutputType(meta, kAvcMetaSampleBytes, kAvcMetaBuffers);
}
