#pragma once
// The per-codec behaviour of a multiplexer track: which input types it takes, the track's
// constants, the sample entry in 'stsd' and any rewrite of a sample's bytes on their way into
// 'mdat'. One TypeHandler serves one input, chosen from its connection media type.

#include "dshow/base/MediaType.h"
#include "dshow/base/Interfaces.h"

#include <cstdint>
#include <memory>

namespace Mpeg4MuxNamespace {

class Atom;

class TypeHandler {
public:
    explicit TypeHandler(const AM_MEDIA_TYPE& mt) : m_mt(mt) {}
    virtual ~TypeHandler() = default;
    TypeHandler(const TypeHandler&) = delete;
    TypeHandler& operator=(const TypeHandler&) = delete;

    // Handler type of 'hdlr' ('vide', 'soun', 'text').
    virtual DWORD TrackKindCode() const = 0;
    // Pre-defined field of 'hdlr'.
    virtual DWORD ComponentTypeCode() const;
    // Extra boxes after 'tkhd'.
    virtual HRESULT WriteTrackReference(Atom& trak) { (void)trak; return S_OK; }
    virtual bool IsVisual() const = 0;
    virtual bool IsSound() const = 0;
    // Uncompressed audio stored as QuickTime units of one frame each.
    virtual bool UsesFixedSizeUnits() const { return false; }
    virtual bool NeedsQuickTimeBrand() const { return UsesFixedSizeUnits(); }
    virtual HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) = 0;
    virtual uint32_t NominalUnitsPerSecond() const = 0;
    virtual uint32_t TimeScale() const = 0;
    virtual int32_t FrameWidth() const = 0;
    virtual int32_t FrameHeight() const = 0;
    virtual uint32_t UnitSize() const { return 1; }
    virtual bool CanTrimStart() const { return false; }
    // Cuts the front of a sample so that it starts at time; false when nothing was done.
    virtual bool TrimStart(IMediaSample* sample, REFERENCE_TIME time)
    {
        (void)sample;
        (void)time;
        return false;
    }
    // 100 ns.
    virtual int64_t DefaultSampleDuration() const;
    // Puts a sample into 'mdat'; *appended is the count of bytes that went there.
    virtual HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended);

    const CMediaType& MediaType() const { return m_mt; }

protected:
    // The format block as T when it is at least that long, else null.
    template <class T>
    const T* FormatAs() const
    {
        return (m_mt.pbFormat && m_mt.cbFormat >= sizeof(T)) ? reinterpret_cast<const T*>(m_mt.pbFormat) : nullptr;
    }

    CMediaType m_mt;
};

// A sound track's time scale: the sample rate, or 45,000 above 65,535 Hz.
uint32_t SoundTimeScale(DWORD samplesPerSecond);

// Duration, picture size and picture aspect ratio read from a video format block.
struct PictureFormat {
    int64_t averageTimePerFrame = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t aspectX = 0;
    uint64_t aspectY = 0;
};

// allowUvc: the USB video class H.264 format is known to the caller; withDuration: read the frame
// duration too. The aspect is 16:9 when the block does not give one.
PictureFormat ReadPictureFormat(const AM_MEDIA_TYPE& mt, bool allowUvc, bool withDuration);

} // namespace Mpeg4MuxNamespace
