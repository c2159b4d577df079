// The writer's writing pass: BeginWriting, the samples, EndWriting, and the bytes to the sinks.

#include "wmf/Writer.h"

#include "wmf/NsBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// A compressed WMV2 stream's parameters from its type (the codec's header follows the
// VIDEOINFOHEADER).
HRESULT CompressedVideoParameters(const KobuStreamSettings& s, AVCodecParameters* par)
{
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(s.mediaType.pbFormat);
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_WMV2;
    par->width = vih->bmiHeader.biWidth;
    // A negative biHeight marks a top-down picture; the codec only wants the size.
    par->height = std::abs(vih->bmiHeader.biHeight);
    const size_t extra = s.mediaType.cbFormat - sizeof(VIDEOINFOHEADER);
    if (extra) {
        // FFmpeg's bitstream readers may read past the end of extradata, hence the zeroed padding,
        // which extradata_size leaves out. The block comes from FFmpeg's allocator because
        // avcodec_parameters_free releases it together with par.
        par->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata)
            return E_OUTOFMEMORY;
        std::memcpy(par->extradata, s.mediaType.pbFormat + sizeof(VIDEOINFOHEADER), extra);
        par->extradata_size = int(extra);
    }
    return S_OK;
}

// A buffer holding the bytes; null without memory.
CComPtr<INSSBuffer> BufferOf(const std::vector<BYTE>& bytes)
{
    CComPtr<INSSBuffer> buffer;
    // Attach takes over the new buffer's reference without adding another.
    buffer.Attach(KobuNsBuffer::Create(DWORD(bytes.size())));
    BYTE* p = nullptr;
    if (buffer && SUCCEEDED(buffer->GetBuffer(&p))) {
        std::memcpy(p, bytes.data(), bytes.size());
        buffer->SetLength(DWORD(bytes.size()));
    }
    return buffer;
}

// In units of 100 ns. Gives 0 for a type with another format block or one too short for a
// VIDEOINFOHEADER; callers treat 0 as "not known".
REFERENCE_TIME FrameDuration(const AM_MEDIA_TYPE& mt)
{
    return mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)
               ? reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame
               : 0;
}

// Gives 0 when the block is too short for a WAVEFORMATEX. Callers must test for that before they
// divide by it.
DWORD BytesPerSecond(const AM_MEDIA_TYPE& mt)
{
    return mt.cbFormat >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec : 0;
}

} // namespace

// The exchange succeeds only while m_failure is still S_OK, so coding threads and callers can
// report at once and the earliest error stays. The caller gets back its own hr, not the stored
// one: after E_OUTOFMEMORY, Fail(E_UNEXPECTED) returns E_UNEXPECTED and leaves E_OUTOFMEMORY
// stored. Passing S_OK changes nothing.
HRESULT KobuWriter::Fail(HRESULT hr)
{
    HRESULT none = S_OK;
    m_failure.compare_exchange_strong(none, hr);
    return hr;
}

// Streams are added in the order of m_inputs, while samples are later written under their index in
// m_streams, so the two orders have to agree. An uncompressed video input also gets its encoder
// and worker here; the worker's presence is what sends WriteSample down the encoding path. On
// failure, whatever was already created is left for EndPass to release.
HRESULT KobuWriter::AddStreamsToMuxer()
{
    for (const std::unique_ptr<Input>& input : m_inputs) {
        const KobuStreamSettings& s = m_streams[input->stream];
        HRESULT hr = S_OK;
        if (s.IsAudio()) {
            hr = m_muxer->AddAudioStream(reinterpret_cast<const WAVEFORMATEX*>(s.mediaType.pbFormat),
                                         s.mediaType.cbFormat);
            if (FAILED(hr))
                return hr;
            continue;
        }
        AVCodecParameters* par = avcodec_parameters_alloc();
        if (!par)
            return E_OUTOFMEMORY;
        if (input->compressed) {
            hr = CompressedVideoParameters(s, par);
        } else {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(s.mediaType.pbFormat);
            KobuWmvEncoder::Settings settings;
            settings.input = input->props;
            settings.width = vih->bmiHeader.biWidth;
            settings.height = std::abs(vih->bmiHeader.biHeight);
            // The profile's frame duration comes first; the input type's fills in when the profile
            // has 0. Encode picks the duration of each packet by the same rule.
            settings.frameDuration = vih->AvgTimePerFrame ? vih->AvgTimePerFrame : FrameDuration(input->props);
            settings.quality = s.quality;
            settings.keyFrameSpacing = s.maxKeyFrameSpacing;
            const KobuTypedValue* mode = KobuFindValue(input->settings, g_wszDeinterlaceMode);
            settings.deinterlaceMode = mode ? mode->Number().value_or(0) : 0;
            input->encoder = std::make_unique<KobuWmvEncoder>();
            hr = input->encoder->Open(settings);
            if (SUCCEEDED(hr))
                hr = input->encoder->FillParameters(par);
            if (SUCCEEDED(hr))
                input->worker = std::make_unique<KobuEncodeWorker>();
        }
        if (SUCCEEDED(hr)) {
            // A missing aspect ratio attribute is passed on as 0.
            const int x = int(AttributeNumber(s.number, "AspectRatioX").value_or(0));
            const int y = int(AttributeNumber(s.number, "AspectRatioY").value_or(0));
            hr = m_muxer->AddVideoStream(par, x, y);
        }
        // Freed before hr is looked at, so that a failed stream does not leak its parameters.
        avcodec_parameters_free(&par);
        if (FAILED(hr))
            return hr;
    }
    // Only text attributes of the whole file (stream 0) become tags; those of single streams or of
    // other types are passed over.
    for (const Attribute& a : m_attributes)
        if (a.stream == 0 && a.value.type == WMT_TYPE_STRING)
            m_muxer->SetTag(a.value.name, a.value.Text());
    return S_OK;
}

// Takes m_passLock before m_mutex, the order the sample methods use as well; the reverse could
// deadlock. Holding the pass lock whole means that no sample is under way while the state of the
// pass is set up.
HRESULT KobuWriter::BeginWriting()
{
    std::unique_lock<std::shared_mutex> pass(m_passLock);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writing)
        return NS_E_INVALID_REQUEST;
    if (m_streams.empty() || m_sinks.empty())
        return NS_E_NOT_CONFIGURED;
    m_muxer = std::make_unique<KobuAsfMuxer>(static_cast<KobuAsfMuxer::Output*>(this));
    // The pass works on its own copy, so changes to m_sinks do not alter who receives the bytes of
    // a file already begun.
    m_passSinks = m_sinks;
    m_sinksWithHeader = 0;
    m_failure = S_OK;
    m_writerTime = 0;
    m_writing = true;
    HRESULT hr = AddStreamsToMuxer();
    if (SUCCEEDED(hr))
        hr = m_muxer->Begin();
    if (FAILED(hr)) {
        // The sinks that had the header end their pass without a file.
        for (size_t i = 0; i < m_sinksWithHeader; ++i)
            m_passSinks[i]->OnEndWriting();
        EndPass();
    }
    return hr;
}

// Called with the pass lock held whole, since samples use the workers, encoders and muxer under
// their shared hold.
void KobuWriter::EndPass()
{
    for (const std::unique_ptr<Input>& input : m_inputs) {
        // The worker goes before the encoder, because its jobs call into the encoder.
        input->worker.reset();
        input->encoder.reset();
    }
    m_muxer.reset();
    m_passSinks.clear();
    m_writing = false;
}

HRESULT KobuWriter::EndWriting()
{
    std::unique_lock<std::shared_mutex> pass(m_passLock);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_writing)
        return NS_E_INVALID_REQUEST;
    // Pictures still queued must be muxed before the file is finished. Waiting here with both
    // locks held works because Encode takes neither of them, only m_muxing; a job that locked
    // m_mutex would hang.
    for (const std::unique_ptr<Input>& input : m_inputs)
        if (input->worker)
            input->worker->Drain();
    // Read after the draining, as the last jobs may have failed too. A failed pass skips Finish,
    // yet each sink is still told that writing has ended.
    HRESULT hr = m_failure;
    if (SUCCEEDED(hr))
        hr = Fail(m_muxer->Finish());
    for (const CComPtr<IWMWriterSink>& sink : m_passSinks) {
        const HRESULT ended = sink->OnEndWriting();
        if (SUCCEEDED(hr) && FAILED(ended))
            hr = ended;
    }
    EndPass();
    return hr;
}

HRESULT KobuWriter::Mux(size_t stream, const BYTE* data, size_t size, LONGLONG start, LONGLONG duration, bool key)
{
    return Mux(start, [&] { return m_muxer->Write(int(stream), data, size, start, duration, key); });
}

// The failure is tested under m_muxing, so a write that was waiting while another one failed does
// not reach the muxer.
HRESULT KobuWriter::Mux(LONGLONG start, const std::function<HRESULT()>& write)
{
    std::lock_guard<std::mutex> muxing(m_muxing);
    HRESULT hr = m_failure;
    if (SUCCEEDED(hr))
        hr = Fail(write());
    // Streams arrive interleaved, so start may lie behind an earlier one; the writer time only
    // moves forward. After 800000, a sample at 400000 leaves it at 800000.
    if (SUCCEEDED(hr) && QWORD(start) > m_writerTime)
        m_writerTime = QWORD(start);
    return hr;
}

// There is no caller to return an error to, so it goes into m_failure, where the next sample or
// EndWriting finds it.
void KobuWriter::Encode(Input& input, AVFrame* picture, QWORD time)
{
    if (FAILED(m_failure))
        return;
    AVPacket* packet = av_packet_alloc();
    HRESULT hr = packet ? input.encoder->Encode(picture, packet) : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_streams[input.stream].mediaType.pbFormat);
        const REFERENCE_TIME duration = vih->AvgTimePerFrame ? vih->AvgTimePerFrame : FrameDuration(input.props);
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        hr = Mux(LONGLONG(time), [&] { return m_muxer->Write(int(input.stream), packet, LONGLONG(time), duration, key); });
    }
    // After a failed Mux this changes nothing, as the error is already stored; it matters for
    // errors of the allocation and the encoder.
    Fail(hr);
    av_packet_free(&packet);
}

// The shared pass lock is held to the end, which keeps the input's encoder and worker from being
// reset by EndPass. m_mutex covers only the lookup, so inputs can convert side by side. For video,
// S_OK means that the picture was queued, not that it was written.
HRESULT KobuWriter::WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD, INSSBuffer* pSample)
{
    if (!pSample)
        return E_POINTER;
    std::shared_lock<std::shared_mutex> pass(m_passLock);
    Input* input = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_writing)
            return NS_E_INVALID_REQUEST;
        input = FindInput(dwInputNum);
    }
    if (!input)
        return E_INVALIDARG;
    if (input->compressed)
        return NS_E_INVALID_REQUEST;
    if (FAILED(m_failure))
        return m_failure;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = pSample->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    if (input->worker) {
        // The deleter also runs when the allocation gave null, which av_frame_free accepts.
        std::shared_ptr<AVFrame> picture(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
        if (!picture)
            return E_OUTOFMEMORY;
        {
            // Several threads may bring samples for the same input, and they share its one
            // encoder.
            std::lock_guard<std::mutex> converting(input->converting);
            hr = input->encoder->Convert(data, length, picture.get());
        }
        if (FAILED(hr))
            return hr;
        // The job holds its own reference to the picture, which therefore outlives this call. The
        // caller's sample is not captured.
        input->worker->Push([this, input, picture, cnsSampleTime] { Encode(*input, picture.get(), cnsSampleTime); });
        return S_OK;
    }
    const DWORD rate = BytesPerSecond(input->props);
    // In units of 100 ns, widened before the multiplication because 32 bits would overflow: 19200
    // bytes at 192000 bytes per second give 1000000, or 100 ms.
    const LONGLONG duration = rate ? LONGLONG(length) * 10000000 / rate : 0;
    return Mux(input->stream, data, length, LONGLONG(cnsSampleTime), duration, true);
}

// Unlike WriteSample, this looks up a stream number rather than an input number, and accepts only
// inputs marked as compressed. The data goes to the muxer on the caller's thread.
HRESULT KobuWriter::WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD, QWORD cnsSampleDuration,
                                      DWORD dwFlags, INSSBuffer* pSample)
{
    if (!pSample)
        return E_POINTER;
    std::shared_lock<std::shared_mutex> pass(m_passLock);
    int stream = -1;
    LONGLONG duration = LONGLONG(cnsSampleDuration);
    bool audio = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_writing)
            return NS_E_INVALID_REQUEST;
        stream = StreamIndex(wStreamNum);
        if (stream < 0)
            return NS_E_INVALID_STREAM;
        const KobuStreamSettings& s = m_streams[size_t(stream)];
        audio = s.IsAudio();
        if (!m_inputs[size_t(stream)]->compressed)
            return NS_E_INVALID_REQUEST;
        // Without a usable duration from the caller, video takes the frame time of its type and
        // audio works it out from its byte count; if that fails too, it stays 0.
        if (duration <= 0)
            duration = audio ? 0 : FrameDuration(s.mediaType);
        if (duration <= 0 && audio) {
            DWORD length = 0;
            const DWORD rate = BytesPerSecond(s.mediaType);
            if (rate && SUCCEEDED(pSample->GetLength(&length)))
                duration = LONGLONG(length) * 10000000 / rate;
        }
    }
    if (FAILED(m_failure))
        return m_failure;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = pSample->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    return Mux(size_t(stream), data, length, LONGLONG(cnsSampleTime), duration,
               audio || (dwFlags & WM_SF_CLEANPOINT));
}

// The sink supplies the unit, so each sink gets a copy of its own and may keep it without
// affecting the others.
HRESULT KobuWriter::SendData(IWMWriterSink* sink, const BYTE* data, size_t size)
{
    CComPtr<INSSBuffer> unit;
    HRESULT hr = sink->AllocateDataUnit(DWORD(size), &unit);
    // A sink may report success and still hand back no unit.
    if (SUCCEEDED(hr) && !unit)
        hr = E_OUTOFMEMORY;
    BYTE* buffer = nullptr;
    DWORD room = 0;
    if (SUCCEEDED(hr))
        hr = unit->GetBuffer(&buffer);
    if (SUCCEEDED(hr))
        hr = unit->GetMaxLength(&room);
    if (SUCCEEDED(hr) && room < size)
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        return hr;
    std::memcpy(buffer, data, size);
    // The unit may have more room than was asked for, so its length is set to the bytes really
    // copied.
    hr = unit->SetLength(DWORD(size));
    return SUCCEEDED(hr) ? sink->OnDataUnit(unit) : hr;
}

HRESULT KobuWriter::OnHeader(const std::vector<BYTE>& header)
{
    CComPtr<INSSBuffer> buffer = BufferOf(header);
    if (!buffer)
        return E_OUTOFMEMORY;
    for (const CComPtr<IWMWriterSink>& sink : m_passSinks) {
        HRESULT hr = sink->OnHeader(buffer);
        if (FAILED(hr))
            return hr;
        // Counted only after the sink accepted the header, and in list order, so on failure
        // BeginWriting can end exactly the first m_sinksWithHeader sinks.
        ++m_sinksWithHeader;
    }
    return S_OK;
}

// Stops at the first sink that fails; those after it do not get this piece.
HRESULT KobuWriter::OnData(const BYTE* data, size_t size)
{
    for (const CComPtr<IWMWriterSink>& sink : m_passSinks) {
        HRESULT hr = SendData(sink, data, size);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Unlike OnData, this carries on after a failure, so one bad sink does not cost the others their
// final header. The first error is the one returned.
HRESULT KobuWriter::OnFinalHeader(const std::vector<BYTE>& header, const std::vector<BYTE>& index)
{
    CComPtr<INSSBuffer> buffer = BufferOf(header);
    if (!buffer)
        return E_OUTOFMEMORY;
    HRESULT result = S_OK;
    for (const CComPtr<IWMWriterSink>& sink : m_passSinks) {
        HRESULT hr = sink->OnHeader(buffer);
        // A sink that cannot seek keeps the stream as it was broadcast, without an index.
        if (hr == E_NOTIMPL)
            continue;
        // The index follows only a header that the sink has accepted.
        if (SUCCEEDED(hr) && !index.empty())
            hr = SendData(sink, index.data(), index.size());
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}
