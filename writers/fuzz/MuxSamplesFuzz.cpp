// Fuzz target: the multiplexer's sample rewrites and header parsers (Annex B to lengths, Motion-JPEG
// format A, AC-3 and E-AC-3 syncframes, the MPEG-4 video object layer search, ADTS headers, SPS),
// each followed by the sample entry built from what they found. The first byte picks the handler.

#include "writers/Atom.h"
#include "writers/AudioHandlers.h"
#include "writers/DolbyHandlers.h"
#include "writers/FourccVideoHandler.h"
#include "writers/H264Handlers.h"
#include "writers/MuxMediaTypes.h"
#include "writers/NalUnit.h"
#include "writers/VideoHandlers.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Mpeg4MuxNamespace;

namespace {

// Counts what it is given.
class NullWriter : public AtomWriter {
public:
    LONGLONG CurrentSize() override { return m_size; }
    LONGLONG StartOffset() override { return 0; }
    HRESULT WriteAt(LONGLONG offset, const BYTE* data, LONG length) override
    {
        // Length cancels out of the last test, so the trap is for an offset past the end: with
        // m_size at 8, a write at 8 passes and one at 9 stops the run.
        if (offset < 0 || length < 0 || offset + length > m_size + length)
            __builtin_trap();
        // Reading the last byte touches the far end of the buffer, so a length beyond it can show
        // under a memory checker. An empty write has no last byte and must skip the read.
        m_sum += length ? data[length - 1] : 0;
        return S_OK;
    }
    HRESULT WriteEnd(const BYTE* data, LONG length) override
    {
        // The size grows only after the write, so the offset given is exactly the current end, the
        // highest one WriteAt lets through.
        HRESULT hr = WriteAt(m_size, data, length);
        m_size += length;
        return hr;
    }

private:
    LONGLONG m_size = 0;
    unsigned m_sum = 0;
};

CMediaType Video(const GUID& subtype, const GUID& format, size_t blockSize)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&format);
    // The header fields are set through a cast into this block, so blockSize must be at least
    // sizeof(VIDEOINFOHEADER); what is not set stays zero.
    std::vector<BYTE> block(blockSize, 0);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
    vih->bmiHeader.biWidth = 720;
    vih->bmiHeader.biHeight = 576;
    vih->bmiHeader.biBitCount = 24;
    mt.SetFormat(block.data(), ULONG(block.size()));
    return mt;
}

CMediaType Audio(WORD tag, const GUID& subtype)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = 48000;
    wfx.wBitsPerSample = 16;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
    return mt;
}

std::unique_ptr<TypeHandler> Handler(BYTE which)
{
    // The remainder gives each byte value a handler: 6 picks the same one as 0, and 255 picks case
    // 3. The caller therefore needs no null check.
    switch (which % 6) {
    case 0: return std::make_unique<H264ByteStreamHandler>(Video(MEDIASUBTYPE_H264, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)));
    case 1: return std::make_unique<FOURCCVideoHandler>(Video(MEDIASUBTYPE_MJPG, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)));
    case 2: return std::make_unique<DolbyDigitalHandler>(Audio(kWaveFormatDolbyAc3, MEDIASUBTYPE_DOLBY_AC3));
    case 3: return std::make_unique<DolbyDigitalPlusHandler>(Audio(0, MEDIASUBTYPE_DOLBY_DDPLUS));
    case 4: return std::make_unique<DivxHandler>(Video(FourccSubtype('X', 'V', 'I', 'D'), FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)));
    default: return std::make_unique<AACHandler>(Audio(WAVE_FORMAT_RAW_AAC1, MEDIASUBTYPE_RAW_AAC1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::unique_ptr<TypeHandler> h = Handler(data[0]);
    NullWriter out;
    {
        // The inner block ends the atoms while the writer they point to still exists.
        Atom mdat(&out, FourCC("mdat"));
        // The sample twice: the first one is where headers are learned.
        for (int i = 0; i < 2; ++i) {
            LONG appended = 0;
            // The result is not looked at, so the sample entry below is also built after samples
            // the handler refused. An input of one byte gives an empty sample.
            h->AppendSampleData(mdat, data + 1, LONG(size - 1), &appended);
        }
        Atom stsd(&out, FourCC("stsd"));
        h->WriteSampleEntry(stsd, 1, 1, h->TimeScale());
    }
    SpsInfo info;
    // Runs for every handler choice, on the same bytes the handler was given.
    ParseSps(NALUnit(data + 1, size - 1), info);
    return 0;
}
