/*
 * Turns each input sample into one RGB32 picture of the metadata panel. The media-type calls
 * settle the line standard, the panel width and the output header; Transform then follows a type
 * change carried by the output sample, builds the bitmap if there is none, reads the frame number,
 * the packs and the date, draws, and copies the bitmap out. That order matters, because the date
 * may be computed from the frame number and the field rate. The steps share member state, so a
 * value a frame does not supply, such as the 16:9 flag, stays from an earlier one.
 */
#include "dv/DvMetaTrans.h"

#include "core/base/DateAdjust.h"
#include "core/text/TimeCode.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "dv/DvMetaSample.h"
#include "win32/Kernel.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr double kLinePeriod625 = 64e-6;
constexpr double kLinePeriod525 = 63.492e-6;

// Compares only Data1, the part of a FOURCC subtype that holds the code, so the rest of the GUID
// plays no part.
bool IsDvFourcc(const GUID& subtype)
{
    for (uint32_t fourcc : {0x43564443u, 0x44565344u, 0x44535644u, 0x53435644u, 0x35327664u, 0x64763235u})
        if (subtype.Data1 == fourcc)
            return true;
    return false;
}

} // namespace

CDvMetaTrans::CDvMetaTrans() : CTransformFilter("DV Metadata Filter", nullptr, CLSID_DvMetaTrans)
{
    m_lastValid = DvLastValidDateTime{};
}

CDvMetaTrans::~CDvMetaTrans() { FreePanelBitmap(); }

// ---- Media types

HRESULT CDvMetaTrans::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    const GUID& major = *mtIn->Type();
    const GUID& sub = *mtIn->Subtype();
    // The one input accepted without a format block: its records carry the rate type themselves.
    if (major == MEDIATYPE_Stream && sub == MEDIASUBTYPE_None && *mtIn->FormatType() == FORMAT_None)
        return S_OK;
    const bool hasFormat = mtIn->Format() && mtIn->FormatLength() > 0;
    if ((major == MEDIATYPE_Interleaved || major == MEDIATYPE_Video) && sub == MEDIASUBTYPE_dvsd && hasFormat)
        return S_OK;
    // The major type is not looked at here; one of the listed codes with a format block is enough.
    if (IsDvFourcc(sub) && hasFormat)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDvMetaTrans::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    if (!pmt)
        return S_OK;
    if (direction == PINDIR_OUTPUT) {
        // DecideBufferSize sizes the buffers from this copy and CreatePanelBitmap takes its bit
        // depth from it, so it must be set before either runs.
        if (const BITMAPINFOHEADER* bmi = KobuVideoBitmapHeader(*pmt))
            m_outputHeader = *bmi;
        return S_OK;
    }
    const GUID& format = *pmt->FormatType();
    // Without a format there is nothing to tell the line standard from; ReadPacks takes it from
    // the rate type of each record.
    if (format == FORMAT_None)
        return S_OK;
    // Bit 21 of the DWORD is bit 5 of its third byte, the same 0x20 flag that ReadPacks tests in
    // the VAUX source pack.
    if (format == FORMAT_DvInfo && pmt->FormatLength() >= sizeof(DVINFO))
        m_pal = (reinterpret_cast<const DVINFO*>(pmt->Format())->dwDVVAuxSrc >> 21) & 1;
    else if (const BITMAPINFOHEADER* bmi = KobuVideoBitmapHeader(*pmt))
        m_pal = std::abs(bmi->biHeight) == 576;
    else
        m_pal = true;
    m_linePeriod = m_pal ? kLinePeriod625 : kLinePeriod525;
    // A starting value until the packs of a frame say more: 525-line input counts as drop-frame
    // until a time-code pack shows otherwise.
    m_rateType = m_pal ? FrameRate25 : FrameRate2997Drop;
    return S_OK;
}

HRESULT CDvMetaTrans::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 1)
        return VFW_S_NO_MORE_ITEMS;
    if (iPosition == 0) {
        // Asking for position 0 also sets the panel's size: 768 wide for 625 lines, else 640 or
        // 720, and half of that when the panel is lower than 100, so 768 becomes 384. Position 1
        // reuses the row length that is then in the member.
        m_panelWidth = m_pal ? 768 : m_vmr7Panel ? 640 : 720;
        if (m_panelHeight < 100)
            m_panelWidth /= 2;
        m_rowLength = m_panelWidth;
    }
    const WORD bits = iPosition == 0 ? 32 : 24;
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(iPosition == 0 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(ULONG(m_rowLength) * ULONG(std::abs(m_panelHeight)) * 4);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = m_rowLength;
    vih->bmiHeader.biHeight = std::abs(m_panelHeight);
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = BI_RGB;
    return S_OK;
}

HRESULT CDvMetaTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    if (!mtOut || *mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_RGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = KobuVideoBitmapHeader(*mtOut);
    // Rows may be wider than the panel, since Transform adopts the width of a type carried by a
    // sample. The height must match with a positive sign, which means bottom-up rows, the order in
    // which the panel bitmap is also stored.
    if (!bmi || bmi->biWidth < m_panelWidth || bmi->biHeight != std::abs(m_panelHeight))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDvMetaTrans::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    const BITMAPINFOHEADER& bmi = m_outputHeader;
    // Rows are rounded up to whole 32-bit units: 720 pixels of 32 bits take 2880 bytes, and 100
    // such rows 288000.
    pProp->cbBuffer = LONG((bmi.biWidth * bmi.biBitCount + 31) / 32 * 4 * std::abs(bmi.biHeight));
    // Room for the panel the renderer keeps while the next one is drawn.
    if (pProp->cBuffers < 3)
        pProp->cBuffers = 3;
    if (pProp->cbAlign < 1)
        pProp->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties can succeed and still grant less than was asked for, so the actual size
    // decides.
    return actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CDvMetaTrans::EndFlush()
{
    // The next sample then counts as number 1, and Transform takes a new snapshot from it.
    m_sampleCounter = 0;
    return CTransformFilter::EndFlush();
}

HRESULT CDvMetaTrans::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_sampleCounter = 0;
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

// ---- Settings

void CDvMetaTrans::SetDateTimeAdjust(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                     int32_t minutes, int32_t seconds)
{
    const int32_t values[6] = {years, months, days, hours, minutes, seconds};
    bool any = false;
    for (int i = 0; i < 6; ++i) {
        m_adjustment[i] = values[i];
        any = any || values[i] != 0;
    }
    // Six zeros count as switched off, so the panel shows no plus-minus sign for an adjustment
    // that changes nothing.
    m_adjustEnabled = enable && any;
}

// ---- Streaming

void CDvMetaTrans::ReadFrameNumber(IMediaSample* pIn)
{
    m_frameNumberKnown = false;
    REFERENCE_TIME start = 0, stop = 0;
    pIn->GetTime(&start, &stop);
    LONGLONG mediaStart = 0, mediaStop = 0;
    // Without a media time m_frameNumber keeps its old value, and the cleared known flag keeps
    // DrawPanel from showing it as the counter.
    if (FAILED(pIn->GetMediaTime(&mediaStart, &mediaStop))) {
        m_adjusted = false;
        return;
    }
    int64_t frame = mediaStart;
    m_frameNumberKnown = true;
    m_adjusted = false;
    // A sample before the segment start shows the frame the segment starts on. A zero-length one
    // has no share of a frame to count.
    if (start < 0 && stop <= 0 && start != stop) {
        bool adjust = true;
        if (m_dvInput) {
            // For DV input, a sample that ends less than a quarter of its duration before the
            // segment start keeps its own number. With a duration of 400000, a stop of -50000 is
            // below the limit of 100000 and nothing is added.
            const int64_t absStop = std::llabs(int64_t(int32_t(stop)));
            const int64_t absDuration = std::llabs(int64_t(int32_t(stop - start)));
            adjust = absStop >= absDuration / 4;
        }
        if (adjust) {
            // Both operands are negative, so the quotient is the number of whole frames from this
            // sample's start to time zero: a start of -1000000 and a stop of -600000 give -1000000
            // / -400000 = 2.
            frame += start / (start - stop);
            m_adjusted = true;
        }
    }
    m_frameNumber = frame;
}

void CDvMetaTrans::ReadPacks(const BYTE* data, long length)
{
    if (!m_dvInput) {
        // A record that is too short leaves the packs and the rate of the previous frame in place,
        // unlike the DV path below, which empties the table first.
        if (!data || length < kDvMetaSampleSize)
            return;
        int32_t rate = 0;
        std::memcpy(&rate, data, 4);
        std::memcpy(&m_packs, data + 4, sizeof m_packs);
        m_rateType = rate;
        m_pal = rate == FrameRate25;
        m_linePeriod = m_pal ? kLinePeriod625 : kLinePeriod525;
        m_fieldsPerSecond = m_pal ? 50 : 60;
        return;
    }
    m_packs.Reset();
    if (data && length > 0)
        GatherDvPacks(m_packs, data, size_t(length), int(length / long(kDifSequenceSize)));
    // A frame without this pack keeps the field rate and rate type found earlier.
    if (const BYTE* source = m_packs.Find(DvPackVauxSource)) {
        m_fieldsPerSecond = (source[3] & 0x20) ? 50 : 60;
        if (m_fieldsPerSecond == 50) {
            m_rateType = FrameRate25;
        } else {
            const BYTE* timecode = m_packs.Find(DvPackTimecode);
            // A missing time-code pack counts as drop-frame, as does a set bit 6 in its frames
            // byte.
            m_rateType = !timecode || (timecode[1] & 0x40) ? FrameRate2997Drop : FrameRate30;
        }
    }
}

void CDvMetaTrans::FrameDateTime()
{
    const int32_t mode = m_dateSourceMode;
    m_dateValid = m_timeValid = true;
    if (mode == 3 || mode == 7 || mode == 8) {
        const int64_t fields = m_fieldsPerSecond > 0 ? m_fieldsPerSecond : 50;
        // The unit is 100 ns and a frame has two fields, so 20000000 / fields is one frame: 400000
        // at 50 fields. Multiplying first keeps the division from losing a fraction on each frame;
        // at 60 fields, frame 3 gives exactly 1000000.
        const int64_t ticks = m_baseTime + int64_t(m_frameNumber) * 20000000 / fields;
        FILETIME ft{DWORD(uint64_t(ticks)), DWORD(uint64_t(ticks) >> 32)};
        SYSTEMTIME utc{};
        FileTimeToSystemTime(&ft, &utc);
        m_time = utc;
        // Mode 3 shows the computed time as it is. Modes 7 and 8 turn it from UTC into local time,
        // and the older call steps in when the Ex one fails.
        if (mode != 3 && !SystemTimeToTzSpecificLocalTimeEx(nullptr, &utc, &m_time))
            SystemTimeToTzSpecificLocalTime(nullptr, &utc, &m_time);
        return;
    }
    DvPackDateTime(m_packs, m_centuryPivot, m_lastValid, m_time, &m_dateValid, &m_timeValid);
}

HRESULT CDvMetaTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    ++m_sampleCounter;

    AM_MEDIA_TYPE* carried = nullptr;
    if (pOut->GetMediaType(&carried) == S_OK && carried) {
        if (const BITMAPINFOHEADER* bmi = KobuVideoBitmapHeader(*carried)) {
            // The bitmap's rows must be as long as the output's, because the picture is copied as
            // one block. Freeing it here makes the check below build a new one at the new width.
            if (bmi->biWidth != m_rowLength) {
                m_rowLength = bmi->biWidth;
                FreePanelBitmap();
            }
        }
        m_pOutput->SetMediaType(reinterpret_cast<CMediaType*>(carried));
        SetMediaType(PINDIR_OUTPUT, reinterpret_cast<CMediaType*>(carried));
        DeleteMediaType(carried);
    }

    if (!m_bitmapCreated && CreatePanelBitmap()) {
        // The layout needs the text widths that CreatePanelBitmap has just measured.
        UpdateLayout();
        m_dvInput = !(m_pInput && *m_pInput->CurrentMediaType().Type() == MEDIATYPE_Stream);
    }

    BYTE* out = nullptr;
    pOut->GetPointer(&out);
    const size_t bytes = size_t(m_rowLength) * size_t(std::abs(m_panelHeight)) * 4;
    if (m_bits)
        std::memset(m_bits, 0, bytes);

    ReadFrameNumber(pIn);
    BYTE* in = nullptr;
    pIn->GetPointer(&in);
    ReadPacks(in, pIn->GetActualDataLength());

    // The picture counts as wide when the low two bits of byte 3 are 2 or 3, or when any of the
    // low three bits of byte 2 is set. Without the pack the flag keeps its value.
    if (const BYTE* control = m_packs.Find(DvPackVauxSourceControl))
        m_wide = (control[3] & 3) == 2 || (control[3] & 3) == 3 || (control[2] & 7) != 0;

    FrameDateTime();
    if (m_adjustEnabled && (m_dateValid || m_timeValid))
        AdjustSystemTime(m_time, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);

    // Taken after the adjustment, so the snapshot time is the one the panel shows for this frame.
    if (m_sampleCounter == 1) {
        m_snapshotFrame = m_frameNumber;
        m_snapshotPacks = m_packs;
        m_snapshotTime = m_time;
    }

    // Without a bitmap the sample still goes on, as a black panel.
    if (m_bitmapCreated)
        DrawPanel();
    if (out) {
        // The copy never exceeds the output buffer, even if the panel needs more bytes than it
        // has.
        const size_t room = size_t(pOut->GetSize());
        if (m_bits)
            std::memcpy(out, m_bits, std::min(bytes, room));
        else
            std::memset(out, 0, std::min(bytes, room));
        pOut->SetActualDataLength(LONG(std::min(bytes, room)));
    }
    return S_OK;
}
