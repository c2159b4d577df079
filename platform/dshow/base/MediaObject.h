/*
 * Defines the calls by which a host drives a processing object directly, on the host's own thread.
 * The host sets a type on each stream, allocates resources, then alternates ProcessInput and
 * ProcessOutput, passing data in IMediaBuffer objects that it supplies. Errors and status bits
 * steer that loop: a refused input means output must be drained first, and an incomplete output
 * means there is more to fetch.
 */
#pragma once
// Media objects (DMOs): a processing object with numbered input and output streams that takes
// buffers in and fills buffers out, without pins or threads of its own. The DMO wrapper filter
// puts one into a graph.

#include "com/Unknwn.h"
#include "dshow/base/Errors.h"
#include "dshow/base/MediaTypes.h"

using DMO_MEDIA_TYPE = AM_MEDIA_TYPE;

#define DMO_E_INVALIDSTREAMINDEX kobuHr(0x80040201u)
#define DMO_E_INVALIDTYPE kobuHr(0x80040202u)
#define DMO_E_TYPE_NOT_SET kobuHr(0x80040203u)
#define DMO_E_NOTACCEPTING kobuHr(0x80040204u)
#define DMO_E_TYPE_NOT_ACCEPTED kobuHr(0x80040205u)
#define DMO_E_NO_MORE_ITEMS kobuHr(0x80040206u)

enum : DWORD {
    // Only asks whether the type would be accepted; the stream's current type stays as it was.
    DMO_SET_TYPEF_TEST_ONLY = 0x1,
    // Removes the type set on the stream, in which case no media type is needed.
    DMO_SET_TYPEF_CLEAR = 0x2,
};
enum : DWORD {
    DMO_INPUT_DATA_BUFFERF_SYNCPOINT = 0x1,
    DMO_INPUT_DATA_BUFFERF_TIME = 0x2,
    DMO_INPUT_DATA_BUFFERF_TIMELENGTH = 0x4,
};
enum : DWORD {
    DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT = 0x1,
    DMO_OUTPUT_DATA_BUFFERF_TIME = 0x2,
    DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH = 0x4,
    // More output is ready than fitted in this buffer: call ProcessOutput again before supplying
    // new input.
    DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE = 0x01000000,
};
enum : DWORD {
    DMO_INPUT_STATUSF_ACCEPT_DATA = 0x1,
};
enum : DWORD {
    DMO_INPUT_STREAMF_WHOLE_SAMPLES = 0x1,
    DMO_INPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4,
    // The object may keep references to input buffers after ProcessInput returns, so the host must
    // not reuse one until it has been released.
    DMO_INPUT_STREAMF_HOLDS_BUFFERS = 0x8,
};
enum : DWORD {
    DMO_OUTPUT_STREAMF_WHOLE_SAMPLES = 0x1,
    DMO_OUTPUT_STREAMF_SINGLE_SAMPLE_PER_BUFFER = 0x2,
    DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE = 0x4,
};
enum : DWORD {
    // Lets the host drop a stream's output by leaving pBuffer null in its entry.
    DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1,
};

// A buffer a media object reads from or writes into.
struct IMediaBuffer : IUnknown {
    virtual HRESULT SetLength(DWORD cbLength) = 0;
    virtual HRESULT GetMaxLength(DWORD* pcbMaxLength) = 0;
    // Either pointer may be null when the caller wants only the other value. The length is the
    // bytes in use, not the capacity.
    virtual HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) = 0;
};
KOBU_INTERFACE_ID(IMediaBuffer, 0x59EFF8B9, 0x938C, 0x4A26, 0x82, 0xF2, 0x95, 0xCB, 0x84, 0xCD, 0xC8, 0x37);

struct DMO_OUTPUT_DATA_BUFFER {
    IMediaBuffer* pBuffer;
    // Written by the object. The two times below count only when the matching TIME and TIMELENGTH
    // bits are set here.
    DWORD dwStatus;
    REFERENCE_TIME rtTimestamp;
    REFERENCE_TIME rtTimelength;
};

struct IMediaObject : IUnknown {
    virtual HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) = 0;
    virtual HRESULT GetInputStreamInfo(DWORD dwInputStreamIndex, DWORD* pdwFlags) = 0;
    virtual HRESULT GetOutputStreamInfo(DWORD dwOutputStreamIndex, DWORD* pdwFlags) = 0;
    // Types are listed by raising dwTypeIndex from 0 until DMO_E_NO_MORE_ITEMS.
    virtual HRESULT GetInputType(DWORD dwInputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetOutputType(DWORD dwOutputStreamIndex, DWORD dwTypeIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT SetInputType(DWORD dwInputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
    virtual HRESULT SetOutputType(DWORD dwOutputStreamIndex, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags) = 0;
    virtual HRESULT GetInputCurrentType(DWORD dwInputStreamIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetOutputCurrentType(DWORD dwOutputStreamIndex, DMO_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetInputSizeInfo(DWORD dwInputStreamIndex, DWORD* pcbSize, DWORD* pcbMaxLookahead,
                                     DWORD* pcbAlignment) = 0;
    virtual HRESULT GetOutputSizeInfo(DWORD dwOutputStreamIndex, DWORD* pcbSize, DWORD* pcbAlignment) = 0;
    virtual HRESULT GetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME* prtMaxLatency) = 0;
    virtual HRESULT SetInputMaxLatency(DWORD dwInputStreamIndex, REFERENCE_TIME rtMaxLatency) = 0;
    // Discards buffered data; the types set on the streams stay.
    virtual HRESULT Flush() = 0;
    virtual HRESULT Discontinuity(DWORD dwInputStreamIndex) = 0;
    virtual HRESULT AllocateStreamingResources() = 0;
    virtual HRESULT FreeStreamingResources() = 0;
    virtual HRESULT GetInputStatus(DWORD dwInputStreamIndex, DWORD* dwFlags) = 0;
    // Returns DMO_E_NOTACCEPTING while earlier input still has output waiting.
    virtual HRESULT ProcessInput(DWORD dwInputStreamIndex, IMediaBuffer* pBuffer, DWORD dwFlags,
                                 REFERENCE_TIME rtTimestamp, REFERENCE_TIME rtTimelength) = 0;
    // Takes one entry per output stream, in stream order. S_FALSE means there was nothing to
    // produce, so the host should go back to supplying input.
    virtual HRESULT ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                                  DWORD* pdwStatus) = 0;
    virtual HRESULT Lock(LONG bLock) = 0;
};
KOBU_INTERFACE_ID(IMediaObject, 0xD8AD0F58, 0x5494, 0x4102, 0x97, 0xC5, 0xEC, 0x79, 0x8E, 0x59, 0xBC, 0xF4);
