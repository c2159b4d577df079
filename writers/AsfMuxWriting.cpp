// The WMV writer filter while it writes: the start and end of a writing pass, the samples and the
// interleaving of the inputs, their ends, and failures.

#include "writers/AsfMuxFilter.h"

#include "dshow/base/VideoFormats.h"
#include "wmf/Wmsdk.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Both limits are in units of 100 ns. The negative one makes video stay behind audio: with the
// last audio sample at 1.0 s, a video sample at 0.9 s counts as too far ahead, while one at 0.8 s
// does not.
constexpr LONGLONG kVideoBehindAudio = -2000000;  // 0.2 s
constexpr LONGLONG kAhead = 5000000;             // 0.5 s
// An input waiting for the others gives up when none of them takes a sample for this long: they
// are held up elsewhere (one thread feeding several inputs through bounded queues), and waiting
// longer would never end.
constexpr auto kStalled = std::chrono::seconds(2);

} // namespace

// The first input to become active starts the pass for all of them; the others find m_writing set.
// State of the last pass is cleared here, except m_ended, which InputInactive clears.
HRESULT CAsfMuxFilter::InputActive(WORD)
{
    CAutoLock lock(&m_lock);
    if (m_writing)
        return S_OK;
    m_endDelivered = false;
    m_writeFailure = S_OK;
    m_failureReported = false;
    m_lastSampleTime = 0;
    for (WORD i = 1; i < m_pinCount; ++i) {
        m_pins[i]->m_lastStart = 0;
        // No sample yet: until one has set a stop time, InputReceive refuses samples without a
        // start time.
        m_pins[i]->m_lastStop = -1;
        m_pins[i]->m_interleaveFreed = false;
    }
    CComPtr<IWMWriterSink> first;
    // Registered once and kept until InputInactive takes the registration away at the end of the
    // pass.
    if (!m_statusRegistration && SUCCEEDED(m_advanced->GetSink(0, &first))) {
        CComQIPtr<IWMRegisterCallback> registration(first);
        if (registration && SUCCEEDED(registration->Advise(&m_statusCallback, nullptr)))
            m_statusRegistration = registration;
    }
    // Has to come before BeginWriting, since it adds attributes that belong in the file's header.
    HRESULT hr = PrepareWriterInputs();
    if (SUCCEEDED(hr))
        hr = m_writer->BeginWriting();
    if (SUCCEEDED(hr))
        m_writing = true;
    return hr;
}

// Pairs each writer input with the pin of the same connection name, the name that the type check
// put into the profile. The pin keeps the input's number, and the input gets its format and
// settings.
HRESULT CAsfMuxFilter::PrepareWriterInputs()
{
    if (!m_writer)
        return E_INVALIDARG;
    DWORD inputs = 0;
    HRESULT hr = m_writer->GetInputCount(&inputs);
    if (FAILED(hr))
        return hr;
    // The result is not looked at, so a writer that refuses this attribute can still write the
    // file.
    if (CComQIPtr<IWMHeaderInfo3> header = m_writer.p) {
        static const char kCreator[] = "KOBU Pro";
        WORD index = 0;
        header->AddAttribute(0, "Creator", &index, WMT_TYPE_STRING, 0, reinterpret_cast<const BYTE*>(kCreator),
                             sizeof(kCreator));
    }
    for (DWORD j = 0; j < inputs; ++j) {
        CComPtr<IWMInputMediaProps> props;
        hr = m_writer->GetInputProps(j, &props);
        WORD length = 0;
        if (SUCCEEDED(hr))
            hr = props->GetConnectionName(nullptr, &length);
        std::string name(length, '\0');
        if (SUCCEEDED(hr))
            hr = props->GetConnectionName(name.data(), &length);
        if (FAILED(hr))
            return hr;
        name.resize(std::strlen(name.c_str()));
        for (WORD i = 1; i < m_pinCount; ++i) {
            CAsfMuxInputPin* pin = m_pins[i];
            if (pin->m_connectionName != name)
                continue;
            pin->m_writerInput = j;
            const CMediaType& mt = pin->CurrentMediaType();
            if (pin->m_passThrough) {
                if (pin->m_streamSampleMode) {
                    // Null properties tell the writer that this input's data is already
                    // compressed. Its samples then go in through WriteStreamSample.
                    hr = m_writer->SetInputProps(j, nullptr);
                } else {
                    hr = props->SetMediaType(const_cast<CMediaType*>(&mt));
                    if (SUCCEEDED(hr))
                        hr = m_writer->SetInputProps(j, props);
                }
                if (FAILED(hr))
                    return hr;
                break;
            }
            hr = SetVideoInputFormat(j, mt);
            // The source stays interlaced in the file only when it is not deinterlaced on the way
            // in.
            if (SUCCEEDED(hr) && m_interlaced && !m_deinterlace) {
                const BOOL on = TRUE;
                hr = m_advanced->SetInputSetting(j, g_wszInterlacedCoding, WMT_TYPE_BOOL,
                                                 reinterpret_cast<const BYTE*>(&on), sizeof(on));
            }
            if (SUCCEEDED(hr) && m_deinterlace) {
                // The source height is the source rectangle's, or the picture's where it has none.
                LONG sourceHeight = m_outputHeight;
                if (const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(mt)) {
                    // The video format structures begin with the source rectangle, so it can be
                    // read without knowing which one this is.
                    const RECT& rc = *reinterpret_cast<const RECT*>(mt.Format());
                    sourceHeight = rc.bottom > 0 ? rc.bottom : std::labs(bih->biHeight);
                }
                // Half size fits when the output has at most half the source's lines: 288 of 576
                // qualifies, 480 does not. An output height of 0, meaning no resizing, uses the
                // normal mode.
                const DWORD mode = m_outputHeight >= 1 && m_outputHeight <= sourceHeight / 2 ? WM_DM_DEINTERLACE_HALFSIZE
                                                                                              : WM_DM_DEINTERLACE_NORMAL;
                hr = m_advanced->SetInputSetting(j, g_wszDeinterlaceMode, WMT_TYPE_DWORD,
                                                 reinterpret_cast<const BYTE*>(&mode), sizeof(mode));
            }
            if (SUCCEEDED(hr) && m_pixelAspect != 0x0101) {
                CComQIPtr<IWMHeaderInfo3> header(m_writer.p);
                const DWORD x = m_pixelAspect & 0xFF, y = m_pixelAspect >> 8;
                WORD index = 0;
                // Attached to the video stream's number and not to 0, which stands for the whole
                // file.
                hr = header ? header->AddAttribute(m_videoStream, "AspectRatioX", &index, WMT_TYPE_DWORD, 0,
                                                   reinterpret_cast<const BYTE*>(&x), sizeof(x))
                            : E_NOINTERFACE;
                if (SUCCEEDED(hr))
                    hr = header->AddAttribute(m_videoStream, "AspectRatioY", &index, WMT_TYPE_DWORD, 0,
                                              reinterpret_cast<const BYTE*>(&y), sizeof(y));
            }
            if (FAILED(hr))
                return hr;
            break;
        }
    }
    return S_OK;
}

// Takes the first format the writer offers with the pin's subtype and writes the real picture size
// and frame time into it. With no such format the input is refused.
HRESULT CAsfMuxFilter::SetVideoInputFormat(DWORD input, const CMediaType& mt)
{
    DWORD formats = 0;
    HRESULT hr = m_writer->GetInputFormatCount(input, &formats);
    if (FAILED(hr))
        return hr;
    const BITMAPINFOHEADER* in = KobuVideoBitmapHeader(mt);
    if (!in)
        return NS_E_INVALID_INPUT_FORMAT;
    for (DWORD f = 0; f < formats; ++f) {
        CComPtr<IWMInputMediaProps> props;
        CMediaType format;
        hr = m_writer->GetInputFormat(input, f, &props);
        if (SUCCEEDED(hr))
            hr = KobuMediaTypeOf(props, &format);
        if (FAILED(hr))
            return hr;
        if (format.subtype != mt.subtype || format.formattype != FORMAT_VideoInfo ||
            format.FormatLength() < sizeof(VIDEOINFOHEADER))
            continue;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format.Format());
        const LONG width = in->biWidth, height = in->biHeight;
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        // A top-down picture has a negative height, but the rectangles need a positive one.
        vih->rcSource = vih->rcTarget = RECT{0, 0, width, LONG(std::labs(height))};
        vih->AvgTimePerFrame = KobuAvgTimePerFrame(mt);
        // Rows are padded to four bytes: at 24 bits, 101 pixels take 303 bytes and are stored as
        // 304, so 100 rows need 30400.
        vih->bmiHeader.biSizeImage =
            DWORD(((vih->bmiHeader.biBitCount / 8 * width + 3) & ~3) * std::labs(height));
        hr = props->SetMediaType(&format);
        return SUCCEEDED(hr) ? m_writer->SetInputProps(input, props) : hr;
    }
    return NS_E_INVALID_INPUT_FORMAT;
}

// Settles the sample's times, holds the calling thread while this input is too far ahead of the
// others, then writes. The times must be final before Interleave, as the other inputs measure
// themselves against them.
HRESULT CAsfMuxFilter::InputReceive(WORD index, IMediaSample* pSample)
{
    CAsfMuxInputPin* pin = InputPin(index);
    if (!pin)
        return E_UNEXPECTED;
    HRESULT hr = pin->BaseReceive(pSample);
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data)
        return VFW_E_BUFFER_NOTSET;
    const LONG length = pSample->GetActualDataLength();
    if (length < 0)
        return VFW_E_SIZENOTSET;
    // From here on -1 means that a time is missing.
    REFERENCE_TIME start = -1, stop = -1;
    hr = pSample->GetTime(&start, &stop);
    if (hr == VFW_E_SAMPLE_TIME_NOT_SET)
        start = stop = -1;
    else if (hr == VFW_S_NO_STOP_TIME)
        stop = -1;
    else if (FAILED(hr))
        return hr;
    // S_FALSE tells the sender to stop without calling it an error.
    if (pin->m_ended)
        return S_FALSE;
    // Nothing more can reach the file, so index 0 ends all inputs at once.
    if (m_outputPin && m_outputPin->Failed())
        return InputEndOfStream(0);
    if (start < 0) {
        // A sample without a time follows on directly from the one before it.
        start = pin->m_lastStop;
        if (start < 0)
            return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    // A stop time that is missing or at most one unit after the start is computed instead. For
    // audio, 4608 bytes at 192000 bytes a second last 240000 units, or 24 ms. With neither a frame
    // duration nor a byte rate it stays unknown.
    if (stop < 0 || stop - start <= 1) {
        if (pin->m_frameDuration > 0)
            stop = start + pin->m_frameDuration;
        else if (pin->m_bytesPerSecond)
            stop = start + LONGLONG(length) * 10000000 / pin->m_bytesPerSecond;
        else
            stop = -1;
    }
    pin->m_lastStart = start;
    pin->m_lastStop = stop;
    // Shows inputs waiting in Interleave that the graph is still moving.
    ++m_samplesTaken;
    Interleave(pin, start);
    return WriteSample(pin, pSample, data, length, start);
}

// Keeps the inputs close together in time by blocking the thread of one that runs ahead. A waiting
// input is woken when another one passes it by the same rule, when an input ends, or when the pass
// stops.
void CAsfMuxFilter::Interleave(CAsfMuxInputPin* pin, LONGLONG start)
{
    bool willWait = false;
    for (WORD i = 1; i < m_pinCount; ++i) {
        CAsfMuxInputPin* other = m_pins[i];
        if (other == pin || !other->IsConnected() || other->m_ended)
            continue;
        const LONGLONG threshold = !pin->m_passThrough && other->m_passThrough ? kVideoBehindAudio : kAhead;
        if (start - other->m_lastStart <= threshold)
            continue;
        CAutoLock lock(&m_lock);
        // The other input lags and may itself be asleep; it has to be woken before this one goes
        // to sleep, or both would wait for each other.
        if (other->m_waiting)
            other->m_wake.Set();
        if (pin->m_passThrough || !m_videoNeverWaits) {
            willWait = true;
            pin->m_waiting = true;
        }
    }
    if (!willWait) {
        pin->m_interleaveFreed = false;  // in step with the others again
        return;
    }
    bool wait;
    {
        CAutoLock lock(&m_lock);
        // After a stall the input does not wait again until it is back in step, or it would lose
        // two seconds on every sample.
        wait = m_interleaveWait && !pin->m_interleaveFreed;
        if (!wait)
            pin->m_waiting = false;
    }
    if (!wait)
        return;
    uint64_t seen = m_samplesTaken;
    auto quietSince = std::chrono::steady_clock::now();
    // Waits without holding m_lock, which the other inputs need in order to wake this one. It
    // looks up every 100 ms, and a sample taken by any input starts the two seconds anew.
    while (!pin->m_wake.Wait(100)) {
        const uint64_t taken = m_samplesTaken;
        const auto now = std::chrono::steady_clock::now();
        if (taken != seen) {
            seen = taken;
            quietSince = now;
        } else if (now - quietSince >= kStalled) {
            pin->m_interleaveFreed = true;
            break;
        }
    }
    CAutoLock lock(&m_lock);
    pin->m_waiting = false;
    // A signal left set would end the next wait at once.
    pin->m_wake.Reset();
}

// Copies the sample into a buffer of the writer's, adds the video extensions and sends it by the
// path the type check chose. Only a failure of the write itself goes to OnWriteFailure; earlier
// ones are just returned.
HRESULT CAsfMuxFilter::WriteSample(CAsfMuxInputPin* pin, IMediaSample* sample, BYTE* data, LONG length,
                                   LONGLONG start)
{
    // Passed-through samples all count as clean points, whatever the sender marked.
    DWORD flags = sample->IsSyncPoint() == S_OK || pin->m_passThrough ? WM_SF_CLEANPOINT : 0;
    if (sample->IsDiscontinuity() == S_OK)
        flags |= WM_SF_DISCONTINUITY;
    CComPtr<INSSBuffer> buffer;
    HRESULT hr = m_writer->AllocateSample(DWORD(length), &buffer);
    if (FAILED(hr))
        return hr;
    BYTE* out = nullptr;
    DWORD room = 0;
    if (FAILED(buffer->GetBuffer(&out)) || !out)
        return VFW_E_BUFFER_NOTSET;
    if (FAILED(buffer->GetMaxLength(&room)) || room < DWORD(length))
        return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(out, data, size_t(length));
    buffer->SetLength(DWORD(length));
    // Follows the video, or whatever arrives when there is no video stream.
    if (!pin->m_passThrough || !m_videoConfigured)
        m_lastSampleTime = start;
    if (!pin->m_passThrough && m_videoConfigured) {
        CComQIPtr<INSSBuffer3> properties(buffer);
        if (!properties)
            return E_NOINTERFACE;
        if (m_pixelAspect != 0x0101) {
            WORD aspect = m_pixelAspect;
            hr = properties->SetProperty(WM_SampleExtensionGUID_PixelAspectRatio, &aspect, sizeof(aspect));
        }
        if (SUCCEEDED(hr) && m_interlaced) {
            BYTE content = m_topFieldFirst ? 0xC0 : 0xA0;
            hr = properties->SetProperty(WM_SampleExtensionGUID_ContentType, &content, sizeof(content));
        }
        if (FAILED(hr))
            return hr;
    }
    // The two calls count differently: the first takes the stream number, which the type check
    // made equal to the pin's index, the second the writer's input number.
    hr = pin->m_streamSampleMode
             ? m_advanced->WriteStreamSample(pin->Index(), QWORD(start), 0, 0, flags, buffer)
             : m_writer->WriteSample(pin->m_writerInput, QWORD(start), flags, buffer);
    if (FAILED(hr))
        OnWriteFailure(hr);
    return hr;
}

void CAsfMuxFilter::ReportFailure(HRESULT hr)
{
    HRESULT none = S_OK;
    // Keeps the first failure of the pass; a later one does not replace it.
    m_writeFailure.compare_exchange_strong(none, hr);
    // The graph hears of it once a pass, although DeliverEnd reports the same failure again.
    if (!m_failureReported.exchange(true))
        NotifyEvent(EC_ERRORABORT, hr, 0);
}

void CAsfMuxFilter::OnWriteFailure(HRESULT hr)
{
    CAutoLock lock(&m_lock);
    // A sample that comes after writing ended (the graph stopping) is no failure of the file.
    if (!m_writing)
        return;
    // The failure is stored before the end is delivered, so that DeliverEnd sees it and does not
    // signal success.
    ReportFailure(hr);
    EndEveryInput();
    DeliverEnd();
}

void CAsfMuxFilter::EndEveryInput()
{
    for (WORD i = 1; i < m_pinCount; ++i) {
        CAsfMuxInputPin* pin = m_pins[i];
        if (!pin->IsConnected())
            continue;
        // Set before the wake, so that the woken input's later samples are turned away.
        pin->m_ended = true;
        if (pin->m_waiting)
            pin->m_wake.Set();
    }
}

// Ends one input, or all of them for index 0. The end goes out only when no connected input is
// still running.
HRESULT CAsfMuxFilter::InputEndOfStream(WORD index)
{
    CAutoLock lock(&m_lock);
    CAsfMuxInputPin* pin = index ? InputPin(index) : nullptr;
    if (index && !pin)
        return E_UNEXPECTED;
    if (pin)
        pin->m_ended = true;
    bool running = false;
    for (WORD i = 1; i < m_pinCount; ++i) {
        CAsfMuxInputPin* other = m_pins[i];
        if (other == pin || !other->IsConnected() || other->m_ended)
            continue;
        // It may be waiting for the input that has just ended.
        if (other->m_waiting)
            other->m_wake.Set();
        // With m_endAllOnFirstEnd set, or for index 0, the remaining inputs end along with this
        // one.
        if (!m_endAllOnFirstEnd && index != 0)
            running = true;
        else
            other->m_ended = true;
    }
    return running ? S_OK : DeliverEnd();
}

// Passes the end on through the output pin, or signals completion to the graph where there is
// none. A failure is reported first, and the output pin still gets its end of stream.
HRESULT CAsfMuxFilter::DeliverEnd()
{
    // Once a pass: inputs that end again after a failure add nothing.
    if (m_endDelivered)
        return m_writeFailure;
    m_endDelivered = true;
    HRESULT failure = m_writeFailure;
    // Failed() is also true before the pin is activated, so only a failing WriteError() counts. It
    // then takes precedence over the writer's own failure.
    if (m_outputPin && m_outputPin->Failed() && FAILED(m_outputPin->WriteError()))
        failure = m_outputPin->WriteError();
    if (FAILED(failure)) {
        // The failure goes first, so that the graph's owner never takes the end for success.
        ReportFailure(failure);
        if (m_outputPin)
            m_outputPin->DeliverEndOfStream();
        return failure;
    }
    if (m_outputPin)
        return m_outputPin->DeliverEndOfStream();
    const HRESULT hr = NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr == S_FALSE ? E_UNEXPECTED : hr;
}

// The first input to stop ends the writing pass for all. Later ones find m_writing cleared and
// only reset their own state.
HRESULT CAsfMuxFilter::InputInactive(WORD index)
{
    HRESULT hr = S_OK;
    CComPtr<IWMRegisterCallback> registration;
    {
        CAutoLock lock(&m_lock);
        CAsfMuxInputPin* pin = InputPin(index);
        // Lets the pin take samples again in the next pass.
        if (pin)
            pin->m_ended = false;
        if (m_writing) {
            // The writer's pass is over either way; its failure (no final header or index) is the
            // answer, so that the graph's Stop reports it.
            hr = m_writer->EndWriting();
            m_writing = false;
            // Moved out under the lock so that only one input holds it and the next pass registers
            // anew. Unadvise then runs below, after the lock is released.
            registration = std::move(m_statusRegistration);
        }
        // A thread still held in Interleave has to get out for the graph to stop.
        if (pin && pin->m_waiting)
            pin->m_wake.Set();
    }
    if (registration)
        registration->Unadvise(&m_statusCallback, nullptr);
    return hr;
}
