/*
 * Sets out how a client drives a transform. The client agrees on media types for both sides, reads
 * the stream information to learn buffer sizes and who allocates output, then alternates
 * ProcessInput and ProcessOutput. Messages sent through ProcessMessage mark the start and end of
 * streaming and order a flush or drain. The transform fills in the stream information, while an
 * MFT_OUTPUT_DATA_BUFFER is written by both sides.
 */
#pragma once
// IMFTransform, its stream information, messages and flags.

#include "mf/MfObjects.h"

struct MFT_INPUT_STREAM_INFO {
    LONGLONG hnsMaxLatency;
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbMaxLookahead;
    DWORD cbAlignment;
};

struct MFT_OUTPUT_STREAM_INFO {
    DWORD dwFlags;
    DWORD cbSize;
    DWORD cbAlignment;
};

// A declaration is enough here, because pEvents is only a pointer.
struct IMFCollection;

struct MFT_OUTPUT_DATA_BUFFER {
    DWORD dwStreamID;
    // The client supplies the sample, unless the stream has MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
    // then it passes null and must release the sample it receives.
    IMFSample* pSample;
    DWORD dwStatus;
    IMFCollection* pEvents;
};

// Input and output stream flags.
#define MFT_INPUT_STREAM_WHOLE_SAMPLES 0x1u
// Input and output flags share the low values, so a flag word has a meaning only with the
// structure it came from.
#define MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER 0x2u
#define MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE 0x4u
#define MFT_OUTPUT_STREAM_WHOLE_SAMPLES 0x1u
#define MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER 0x2u
#define MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE 0x4u
#define MFT_OUTPUT_STREAM_DISCARDABLE 0x8u
#define MFT_OUTPUT_STREAM_OPTIONAL 0x10u
#define MFT_OUTPUT_STREAM_PROVIDES_SAMPLES 0x100u
#define MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES 0x200u

#define MFT_OUTPUT_DATA_BUFFER_INCOMPLETE 0x01000000u
#define MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE 0x00000100u
#define MFT_OUTPUT_DATA_BUFFER_STREAM_END 0x00000200u
// This value is FORMAT_CHANGE and STREAM_END combined (0x100 | 0x200), so testing a single bit
// can't tell the three apart; compare the status masked with 0x300.
#define MFT_OUTPUT_DATA_BUFFER_NO_SAMPLE 0x00000300u

#define MFT_INPUT_STATUS_ACCEPT_DATA 0x1u
#define MFT_OUTPUT_STATUS_SAMPLE_READY 0x1u

// Asks whether a type would be accepted and leaves the current type in place.
#define MFT_SET_TYPE_TEST_ONLY 0x1u
#define MFT_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER 0x1u
#define MFT_PROCESS_OUTPUT_STATUS_NEW_STREAMS 0x100u

enum MFT_MESSAGE_TYPE : DWORD {
    MFT_MESSAGE_COMMAND_FLUSH = 0,
    // Unlike a flush, which discards what the transform holds, a drain makes it deliver that
    // output. Ending a stream without it can lose the last frames.
    MFT_MESSAGE_COMMAND_DRAIN = 0x1,
    MFT_MESSAGE_SET_D3D_MANAGER = 0x2,
    MFT_MESSAGE_DROP_SAMPLES = 0x3,
    MFT_MESSAGE_COMMAND_TICK = 0x4,
    MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
    MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
    MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
    MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
    MFT_MESSAGE_COMMAND_MARKER = 0x20000000,
};

struct IMFTransform : IUnknown {
    virtual HRESULT GetStreamLimits(DWORD* pdwInputMinimum, DWORD* pdwInputMaximum, DWORD* pdwOutputMinimum,
                                    DWORD* pdwOutputMaximum) = 0;
    virtual HRESULT GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) = 0;
    // E_NOTIMPL is a permitted answer and means that the IDs simply count up from 0.
    virtual HRESULT GetStreamIDs(DWORD dwInputIDArraySize, DWORD* pdwInputIDs, DWORD dwOutputIDArraySize,
                                 DWORD* pdwOutputIDs) = 0;
    virtual HRESULT GetInputStreamInfo(DWORD dwInputStreamID, MFT_INPUT_STREAM_INFO* pStreamInfo) = 0;
    virtual HRESULT GetOutputStreamInfo(DWORD dwOutputStreamID, MFT_OUTPUT_STREAM_INFO* pStreamInfo) = 0;
    virtual HRESULT GetAttributes(IMFAttributes** pAttributes) = 0;
    virtual HRESULT GetInputStreamAttributes(DWORD dwInputStreamID, IMFAttributes** pAttributes) = 0;
    virtual HRESULT GetOutputStreamAttributes(DWORD dwOutputStreamID, IMFAttributes** pAttributes) = 0;
    virtual HRESULT DeleteInputStream(DWORD dwStreamID) = 0;
    virtual HRESULT AddInputStreams(DWORD cStreams, DWORD* adwStreamIDs) = 0;
    virtual HRESULT GetInputAvailableType(DWORD dwInputStreamID, DWORD dwTypeIndex, IMFMediaType** ppType) = 0;
    virtual HRESULT GetOutputAvailableType(DWORD dwOutputStreamID, DWORD dwTypeIndex, IMFMediaType** ppType) = 0;
    virtual HRESULT SetInputType(DWORD dwInputStreamID, IMFMediaType* pType, DWORD dwFlags) = 0;
    virtual HRESULT SetOutputType(DWORD dwOutputStreamID, IMFMediaType* pType, DWORD dwFlags) = 0;
    virtual HRESULT GetInputCurrentType(DWORD dwInputStreamID, IMFMediaType** ppType) = 0;
    virtual HRESULT GetOutputCurrentType(DWORD dwOutputStreamID, IMFMediaType** ppType) = 0;
    virtual HRESULT GetInputStatus(DWORD dwInputStreamID, DWORD* pdwFlags) = 0;
    virtual HRESULT GetOutputStatus(DWORD* pdwFlags) = 0;
    virtual HRESULT SetOutputBounds(LONGLONG hnsLowerBound, LONGLONG hnsUpperBound) = 0;
    virtual HRESULT ProcessEvent(DWORD dwInputStreamID, IMFMediaEvent* pEvent) = 0;
    // The meaning of ulParam depends on the message; for MFT_MESSAGE_SET_D3D_MANAGER it carries an
    // interface pointer, hence the pointer-sized type.
    virtual HRESULT ProcessMessage(MFT_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) = 0;
    virtual HRESULT ProcessInput(DWORD dwInputStreamID, IMFSample* pSample, DWORD dwFlags) = 0;
    virtual HRESULT ProcessOutput(DWORD dwFlags, DWORD cOutputBufferCount, MFT_OUTPUT_DATA_BUFFER* pOutputSamples,
                                  DWORD* pdwStatus) = 0;
};
KOBU_INTERFACE_ID(IMFTransform, 0xBF94C121, 0x5B05, 0x4E6F, 0x80, 0x00, 0xBA, 0x59, 0x89, 0x61, 0x41, 0x4D);
