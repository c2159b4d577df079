/*
 * Resamples video in time by copying pictures unchanged. AcceptsOutput ties the output to the
 * input's subtype and sample size; Open fixes the rate as a fraction, from the property or else
 * from the output type's frame duration. Produce then steps along a grid of output times that
 * starts at the first timed picture, copying the held picture for each grid time before its end. A
 * flush starts a new grid.
 */
#include "dshow/dmo/FrameRateConverterDsp.h"

#include "dshow/base/VideoFormats.h"

#include <cstring>
#include <new>

namespace {

bool Picture(const CMediaType& mt)
{
    return *mt.Type() == MEDIATYPE_Video && KobuVideoBitmapHeader(mt) && mt.GetSampleSize() > 0;
}

void SetFrameTime(CMediaType* mt, REFERENCE_TIME duration)
{
    if (*mt->FormatType() == FORMAT_VideoInfo && mt->FormatLength() >= sizeof(VIDEOINFOHEADER))
        reinterpret_cast<VIDEOINFOHEADER*>(mt->Format())->AvgTimePerFrame = duration;
    else if (*mt->FormatType() == FORMAT_VideoInfo2 && mt->FormatLength() >= sizeof(VIDEOINFOHEADER2))
        reinterpret_cast<VIDEOINFOHEADER2*>(mt->Format())->AvgTimePerFrame = duration;
}

} // namespace

HRESULT CFrameRateConverterDsp::Create(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* dsp = new (std::nothrow) CFrameRateConverterDsp;
    if (!dsp)
        return E_OUTOFMEMORY;
    const HRESULT hr = dsp->QueryInterface(riid, ppv);
    // QueryInterface took the caller's reference; this drops the creating one, which destroys the
    // object if the interface was refused.
    dsp->Release();
    return hr;
}

REFERENCE_TIME CFrameRateConverterDsp::OutputDuration()
{
    LONGLONG rate = 0;
    // Both halves must be above zero, which also rules out dividing by zero. A rate of 30000/1001
    // gives 1001 * 10000000 / 30000 = 333666 units of 100 ns.
    if (Property(MFPKEY_CONV_OUTPUTFRAMERATE, &rate) && (rate >> 32) > 0 && (rate & 0xFFFFFFFF) > 0)
        return REFERENCE_TIME((rate & 0xFFFFFFFF) * 10000000 / (rate >> 32));
    return KobuAvgTimePerFrame(m_output);
}

// Computed from the origin instead of by adding durations, so rounding does not pile up: at 30/1
// frame 3 starts at 1000000, while three durations of 333333 make 999999.
REFERENCE_TIME CFrameRateConverterDsp::FrameTime(LONGLONG n)
{
    return m_origin + n * m_denominator * 10000000 / m_numerator;
}

HRESULT CFrameRateConverterDsp::InputTypeAt(DWORD index, CMediaType* mt)
{
    if (index > 0)
        return DMO_E_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    return S_OK;
}

HRESULT CFrameRateConverterDsp::OutputTypeAt(DWORD index, CMediaType* mt)
{
    if (index > 0)
        return DMO_E_NO_MORE_ITEMS;
    *mt = m_input;
    SetFrameTime(mt, OutputDuration());
    return S_OK;
}

bool CFrameRateConverterDsp::AcceptsInput(const CMediaType& mt)
{
    return Picture(mt);
}

bool CFrameRateConverterDsp::AcceptsOutput(const CMediaType& mt)
{
    // The same pictures; only the frame duration may differ.
    return Picture(mt) && *mt.Subtype() == *m_input.Subtype() && mt.GetSampleSize() == m_input.GetSampleSize();
}

HRESULT CFrameRateConverterDsp::Open()
{
    LONGLONG rate = 0;
    if (Property(MFPKEY_CONV_OUTPUTFRAMERATE, &rate) && (rate >> 32) > 0 && (rate & 0xFFFFFFFF) > 0) {
        m_numerator = rate >> 32;
        m_denominator = rate & 0xFFFFFFFF;
    } else {
        const REFERENCE_TIME duration = KobuAvgTimePerFrame(m_output);
        if (duration <= 0)
            return E_FAIL;
        // The duration as a fraction: with 400000, frame n starts n * 400000 after the origin.
        m_numerator = 10000000;
        m_denominator = duration;
    }
    m_started = false;
    return S_OK;
}

HRESULT CFrameRateConverterDsp::Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more)
{
    *more = false;
    *consumed = true;
    if (!(in.flags & DMO_INPUT_DATA_BUFFERF_TIME))
        return S_FALSE;  // a picture without a time has no place in the new rate
    if (!m_started) {
        m_origin = in.time;
        m_next = 0;
        m_started = true;
    }
    // Without a usable length the picture lasts the input type's frame duration.
    const REFERENCE_TIME end = in.time + ((in.flags & DMO_INPUT_DATA_BUFFERF_TIMELENGTH) && in.duration > 0
                                              ? in.duration
                                              : KobuAvgTimePerFrame(m_input));
    // Output frames whose time falls within this picture show it.
    if (FrameTime(m_next) >= end)
        return S_FALSE;
    BYTE* dst = nullptr;
    DWORD max = 0;
    HRESULT hr = out.pBuffer->GetBufferAndLength(&dst, nullptr);
    if (SUCCEEDED(hr))
        hr = out.pBuffer->GetMaxLength(&max);
    if (FAILED(hr))
        return hr;
    if (max < in.length)
        return E_INVALIDARG;
    std::memcpy(dst, in.data, in.length);
    out.pBuffer->SetLength(in.length);
    out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH | DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
    out.rtTimestamp = FrameTime(m_next);
    out.rtTimelength = FrameTime(m_next + 1) - out.rtTimestamp;
    ++m_next;
    // The next output time still lies before this picture's end, so it stays held for another
    // call. At 50/1 a picture from 0 to 400000 serves times 0 and 200000; 400000 is left to the
    // next picture.
    if (FrameTime(m_next) < end) {
        *consumed = false;
        *more = true;
    }
    return S_OK;
}
