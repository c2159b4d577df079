/*
 * Declares the pure virtual contracts through which clients, transforms and this layer's classes
 * meet. Media types, samples, events and activation objects derive from IMFAttributes, so each is
 * itself a store of values keyed by GUID; the other interfaces derive straight from IUnknown.
 * Media data travels as an IMFSample holding a list of IMFMediaBuffer objects, while its format
 * travels apart from it as an IMFMediaType. An asynchronous request runs from BeginGetEvent
 * through IMFAsyncCallback::Invoke to EndGetEvent, tied together by an IMFAsyncResult. The order
 * of the methods fixes the vtable layout, so reordering or inserting one breaks callers that are
 * already built.
 */
#pragma once
// Media Foundation's object interfaces as the system uses them: attribute stores, media types,
// samples and their memory buffers, events, asynchronous callbacks and results, activation
// objects and shutdown. Strings are UTF-8, as everywhere in this layer.

#include "com/Com.h"
#include "com/PropIdl.h"
#include "dshow/base/CodecApi.h"

// Error codes of Media Foundation.
#ifndef MF_E_NO_SAMPLE_TIMESTAMP
#define MF_E_NO_SAMPLE_TIMESTAMP kobuHr(0xC00D36E8u)
#endif
#ifndef MF_E_NO_SAMPLE_DURATION
// Keeps a duration that was never set apart from a duration of 0.
#define MF_E_NO_SAMPLE_DURATION kobuHr(0xC00D36E9u)
#endif
#ifndef MF_E_NOTACCEPTING
// ProcessInput's answer while the transform can take no more: the caller collects output first,
// then offers the same sample again.
#define MF_E_NOTACCEPTING kobuHr(0xC00D36B5u)
#endif
#ifndef MF_E_INVALIDMEDIATYPE
#define MF_E_INVALIDMEDIATYPE kobuHr(0xC00D36B4u)
#endif
#ifndef MF_E_INVALIDSTREAMNUMBER
#define MF_E_INVALIDSTREAMNUMBER kobuHr(0xC00D36B3u)
#endif
#ifndef MF_E_NO_MORE_TYPES
// Ends an enumeration: callers raise the type index from 0 until GetInputAvailableType or
// GetOutputAvailableType returns this.
#define MF_E_NO_MORE_TYPES kobuHr(0xC00D36B9u)
#endif
#ifndef MF_E_ATTRIBUTENOTFOUND
#define MF_E_ATTRIBUTENOTFOUND kobuHr(0xC00D36E6u)
#endif
#ifndef MF_E_INVALIDTYPE
#define MF_E_INVALIDTYPE kobuHr(0xC00D36E7u)
#endif
#ifndef MF_E_BUFFERTOOSMALL
#define MF_E_BUFFERTOOSMALL kobuHr(0xC00D36B1u)
#endif
#ifndef MF_E_SHUTDOWN
#define MF_E_SHUTDOWN kobuHr(0xC00D3E85u)
#endif
#ifndef MF_E_NO_EVENTS_AVAILABLE
#define MF_E_NO_EVENTS_AVAILABLE kobuHr(0xC00D3E80u)
#endif
#ifndef MF_E_MULTIPLE_SUBSCRIBERS
#define MF_E_MULTIPLE_SUBSCRIBERS kobuHr(0xC00D3E82u)
#endif
#ifndef MF_E_TRANSFORM_TYPE_NOT_SET
#define MF_E_TRANSFORM_TYPE_NOT_SET kobuHr(0xC00D6D60u)
#endif
#ifndef MF_E_TRANSFORM_STREAM_CHANGE
// Comes from ProcessOutput when the output format has changed; the caller must set a new output
// type before it asks for output again.
#define MF_E_TRANSFORM_STREAM_CHANGE kobuHr(0xC00D6D61u)
#endif
#ifndef MF_E_TRANSFORM_NEED_MORE_INPUT
// The ordinary end of an output loop, not a broken stream: ProcessOutput has nothing to give until
// another sample goes in.
#define MF_E_TRANSFORM_NEED_MORE_INPUT kobuHr(0xC00D6D72u)
#endif
#ifndef MF_E_TRANSFORM_ASYNC_LOCKED
// An asynchronous transform answers with this until the client sets MF_TRANSFORM_ASYNC_UNLOCK on
// its attributes, so a client that knows only the synchronous model can't drive it by mistake.
#define MF_E_TRANSFORM_ASYNC_LOCKED kobuHr(0xC00D6D77u)
#endif
#ifndef MF_E_TOPO_CODEC_NOT_FOUND
#define MF_E_TOPO_CODEC_NOT_FOUND kobuHr(0xC00D5212u)
#endif
#ifndef MF_E_UNSUPPORTED_D3D_TYPE
#define MF_E_UNSUPPORTED_D3D_TYPE kobuHr(0xC00D6D76u)
#endif


// ---------------------------------------------------------------------------------------------
// Attribute stores.

enum MF_ATTRIBUTE_TYPE : DWORD {
    // The values are the PROPVARIANT type tags themselves, so the tag of a stored value doubles as
    // its attribute type and needs no translation table.
    MF_ATTRIBUTE_UINT32 = VT_UI4,
    MF_ATTRIBUTE_UINT64 = VT_UI8,
    MF_ATTRIBUTE_DOUBLE = VT_R8,
    MF_ATTRIBUTE_GUID = VT_CLSID,
    MF_ATTRIBUTE_STRING = VT_LPSTR,
    // Both parts are needed, as a blob is a counted vector of bytes: 0x1000 | 0x11 = 0x1011.
    MF_ATTRIBUTE_BLOB = VT_VECTOR | VT_UI1,
    MF_ATTRIBUTE_IUNKNOWN = VT_UNKNOWN,
};

enum MF_ATTRIBUTES_MATCH_TYPE : DWORD {
    // The direction matters: if ours is {A}, theirs is {A, B} and A is equal, OUR_ITEMS matches
    // while THEIR_ITEMS and ALL_ITEMS don't.
    MF_ATTRIBUTES_MATCH_OUR_ITEMS = 0,
    MF_ATTRIBUTES_MATCH_THEIR_ITEMS = 1,
    MF_ATTRIBUTES_MATCH_ALL_ITEMS = 2,
    MF_ATTRIBUTES_MATCH_INTERSECTION = 3,
    MF_ATTRIBUTES_MATCH_SMALLER = 4,
};

struct IMFAttributes : IUnknown {
    virtual HRESULT GetItem(REFGUID guidKey, PROPVARIANT* pValue) = 0;
    virtual HRESULT GetItemType(REFGUID guidKey, MF_ATTRIBUTE_TYPE* pType) = 0;
    virtual HRESULT CompareItem(REFGUID guidKey, REFPROPVARIANT Value, BOOL* pbResult) = 0;
    virtual HRESULT Compare(IMFAttributes* pTheirs, MF_ATTRIBUTES_MATCH_TYPE MatchType, BOOL* pbResult) = 0;
    virtual HRESULT GetUINT32(REFGUID guidKey, UINT32* punValue) = 0;
    virtual HRESULT GetUINT64(REFGUID guidKey, UINT64* punValue) = 0;
    virtual HRESULT GetDouble(REFGUID guidKey, double* pfValue) = 0;
    virtual HRESULT GetGUID(REFGUID guidKey, GUID* pguidValue) = 0;
    virtual HRESULT GetStringLength(REFGUID guidKey, UINT32* pcchLength) = 0;
    // Lengths count char units, so a two-byte UTF-8 character counts as 2. The reported length
    // leaves out the terminator, so the buffer needs one more than GetStringLength gives.
    virtual HRESULT GetString(REFGUID guidKey, LPSTR pwszValue, UINT32 cchBufSize, UINT32* pcchLength) = 0;
    virtual HRESULT GetAllocatedString(REFGUID guidKey, LPSTR* ppwszValue, UINT32* pcchLength) = 0;
    virtual HRESULT GetBlobSize(REFGUID guidKey, UINT32* pcbBlobSize) = 0;
    virtual HRESULT GetBlob(REFGUID guidKey, UINT8* pBuf, UINT32 cbBufSize, UINT32* pcbBlobSize) = 0;
    virtual HRESULT GetAllocatedBlob(REFGUID guidKey, UINT8** ppBuf, UINT32* pcbSize) = 0;
    virtual HRESULT GetUnknown(REFGUID guidKey, REFIID riid, LPVOID* ppv) = 0;
    virtual HRESULT SetItem(REFGUID guidKey, REFPROPVARIANT Value) = 0;
    virtual HRESULT DeleteItem(REFGUID guidKey) = 0;
    virtual HRESULT DeleteAllItems() = 0;
    virtual HRESULT SetUINT32(REFGUID guidKey, UINT32 unValue) = 0;
    virtual HRESULT SetUINT64(REFGUID guidKey, UINT64 unValue) = 0;
    virtual HRESULT SetDouble(REFGUID guidKey, double fValue) = 0;
    virtual HRESULT SetGUID(REFGUID guidKey, REFGUID guidValue) = 0;
    virtual HRESULT SetString(REFGUID guidKey, LPCSTR wszValue) = 0;
    virtual HRESULT SetBlob(REFGUID guidKey, const UINT8* pBuf, UINT32 cbBufSize) = 0;
    virtual HRESULT SetUnknown(REFGUID guidKey, IUnknown* pUnknown) = 0;
    // Held around GetCount and GetItemByIndex, the lock keeps indexes from shifting under an
    // enumeration while another thread sets or deletes items. Each LockStore needs its
    // UnlockStore.
    virtual HRESULT LockStore() = 0;
    virtual HRESULT UnlockStore() = 0;
    virtual HRESULT GetCount(UINT32* pcItems) = 0;
    virtual HRESULT GetItemByIndex(UINT32 unIndex, GUID* pguidKey, PROPVARIANT* pValue) = 0;
    virtual HRESULT CopyAllItems(IMFAttributes* pDest) = 0;
};
KOBU_INTERFACE_ID(IMFAttributes, 0x2CD2D921, 0xC447, 0x44A7, 0xA1, 0x3C, 0x4A, 0xDA, 0xBF, 0xC2, 0x47, 0xE3);

// ---------------------------------------------------------------------------------------------
// Media types.

#define MF_MEDIATYPE_EQUAL_MAJOR_TYPES 0x00000001u
// The four bits are independent, so a caller can accept a partial match; CKobuMediaType::IsEqual
// returns S_OK only for all of them, 0xF.
#define MF_MEDIATYPE_EQUAL_FORMAT_TYPES 0x00000002u
#define MF_MEDIATYPE_EQUAL_FORMAT_DATA 0x00000004u
#define MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA 0x00000008u

struct IMFMediaType : IMFAttributes {
    virtual HRESULT GetMajorType(GUID* pguidMajorType) = 0;
    virtual HRESULT IsCompressedFormat(BOOL* pfCompressed) = 0;
    virtual HRESULT IsEqual(IMFMediaType* pIMediaType, DWORD* pdwFlags) = 0;
    virtual HRESULT GetRepresentation(GUID guidRepresentation, LPVOID* ppvRepresentation) = 0;
    virtual HRESULT FreeRepresentation(GUID guidRepresentation, LPVOID pvRepresentation) = 0;
};
KOBU_INTERFACE_ID(IMFMediaType, 0x44AE0FA8, 0xEA31, 0x4109, 0x8D, 0x2E, 0x4C, 0xAE, 0x49, 0x97, 0xC5, 0x55);

// ---------------------------------------------------------------------------------------------
// Buffers and samples.

struct IMFMediaBuffer : IUnknown {
    // The pointer is for use up to the matching Unlock. Writing through it doesn't change the
    // current length; SetCurrentLength does.
    virtual HRESULT Lock(BYTE** ppbBuffer, DWORD* pcbMaxLength, DWORD* pcbCurrentLength) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetCurrentLength(DWORD* pcbCurrentLength) = 0;
    virtual HRESULT SetCurrentLength(DWORD cbCurrentLength) = 0;
    virtual HRESULT GetMaxLength(DWORD* pcbMaxLength) = 0;
};
KOBU_INTERFACE_ID(IMFMediaBuffer, 0x045FA593, 0x8799, 0x42B8, 0xBC, 0x8D, 0x89, 0x68, 0xC6, 0x45, 0x35, 0x07);

struct IMFSample : IMFAttributes {
    virtual HRESULT GetSampleFlags(DWORD* pdwSampleFlags) = 0;
    virtual HRESULT SetSampleFlags(DWORD dwSampleFlags) = 0;
    // Times and durations count units of 100 ns: one second is 10,000,000, and a frame at 25 per
    // second lasts 400,000.
    virtual HRESULT GetSampleTime(LONGLONG* phnsSampleTime) = 0;
    virtual HRESULT SetSampleTime(LONGLONG hnsSampleTime) = 0;
    virtual HRESULT GetSampleDuration(LONGLONG* phnsSampleDuration) = 0;
    virtual HRESULT SetSampleDuration(LONGLONG hnsSampleDuration) = 0;
    virtual HRESULT GetBufferCount(DWORD* pdwBufferCount) = 0;
    virtual HRESULT GetBufferByIndex(DWORD dwIndex, IMFMediaBuffer** ppBuffer) = 0;
    virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** ppBuffer) = 0;
    virtual HRESULT AddBuffer(IMFMediaBuffer* pBuffer) = 0;
    virtual HRESULT RemoveBufferByIndex(DWORD dwIndex) = 0;
    virtual HRESULT RemoveAllBuffers() = 0;
    virtual HRESULT GetTotalLength(DWORD* pcbTotalLength) = 0;
    virtual HRESULT CopyToBuffer(IMFMediaBuffer* pBuffer) = 0;
};
KOBU_INTERFACE_ID(IMFSample, 0xC40A00F2, 0xB93A, 0x4D80, 0xAE, 0x8C, 0x5A, 0x1C, 0x63, 0x4F, 0x58, 0xE4);

// ---------------------------------------------------------------------------------------------
// Events, callbacks and asynchronous results.

using MediaEventType = DWORD;
enum : MediaEventType {
    MEUnknown = 0,
    MEError = 1,
    MEEndOfStream = 305,
    METransformUnknown = 600,
    // Each of these events stands for one call: a NeedInput permits one ProcessInput, a HaveOutput
    // one ProcessOutput. A client has to count them, not treat them as a state that lasts.
    METransformNeedInput = 601,
    METransformHaveOutput = 602,
    METransformDrainComplete = 603,
    METransformMarker = 604,
};

struct IMFMediaEvent : IMFAttributes {
    virtual HRESULT GetType(MediaEventType* pmet) = 0;
    virtual HRESULT GetExtendedType(GUID* pguidExtendedType) = 0;
    // Two results are in play: the return value tells whether this call worked, *phrStatus whether
    // the operation that the event reports did.
    virtual HRESULT GetStatus(HRESULT* phrStatus) = 0;
    virtual HRESULT GetValue(PROPVARIANT* pvValue) = 0;
};
KOBU_INTERFACE_ID(IMFMediaEvent, 0xDF598932, 0xF10C, 0x4E39, 0xBB, 0xA2, 0xC3, 0x08, 0xF1, 0x01, 0xDA, 0xA3);

struct IMFAsyncResult : IUnknown {
    virtual HRESULT GetState(IUnknown** ppunkState) = 0;
    // Here the return value is the status of the finished operation itself, so a failure code
    // doesn't mean that the query failed.
    virtual HRESULT GetStatus() = 0;
    virtual HRESULT SetStatus(HRESULT hrStatus) = 0;
    virtual HRESULT GetObject(IUnknown** ppObject) = 0;
    // The pointer is borrowed: the caller must not release it and may use it only while the result
    // keeps the state alive. GetState hands out a reference instead.
    virtual IUnknown* GetStateNoAddRef() = 0;
};
KOBU_INTERFACE_ID(IMFAsyncResult, 0xAC6B7889, 0x0740, 0x4D51, 0x86, 0x19, 0x90, 0x59, 0x4D, 0xAE, 0xDF, 0x4D);

struct IMFAsyncCallback : IUnknown {
    virtual HRESULT GetParameters(DWORD* pdwFlags, DWORD* pdwQueue) = 0;
    // Runs on a work-queue thread, so it must guard whatever it shares with the thread that made
    // the request. It passes pAsyncResult to EndGetEvent to collect the event.
    virtual HRESULT Invoke(IMFAsyncResult* pAsyncResult) = 0;
};
KOBU_INTERFACE_ID(IMFAsyncCallback, 0xA27003CF, 0x2354, 0x4F2A, 0x8D, 0x6A, 0xAB, 0x7C, 0xFF, 0x15, 0x43, 0x7E);

#define MF_EVENT_FLAG_NO_WAIT 0x00000001u

struct IMFMediaEventGenerator : IUnknown {
    virtual HRESULT GetEvent(DWORD dwFlags, IMFMediaEvent** ppEvent) = 0;
    // Asks for a single event. A client that wants a steady flow calls it again after each
    // EndGetEvent, usually from within Invoke.
    virtual HRESULT BeginGetEvent(IMFAsyncCallback* pCallback, IUnknown* punkState) = 0;
    virtual HRESULT EndGetEvent(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent) = 0;
    virtual HRESULT QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                               const PROPVARIANT* pvValue) = 0;
};
KOBU_INTERFACE_ID(IMFMediaEventGenerator, 0x2CD0BD52, 0xBCD5, 0x4B89, 0xB6, 0x2C, 0xEA, 0xDC, 0x0C, 0x03, 0x1E, 0x7D);

// ---------------------------------------------------------------------------------------------
// Activation objects and shutdown.

struct IMFActivate : IMFAttributes {
    virtual HRESULT ActivateObject(REFIID riid, void** ppv) = 0;
    virtual HRESULT ShutdownObject() = 0;
    virtual HRESULT DetachObject() = 0;
};
KOBU_INTERFACE_ID(IMFActivate, 0x7FEE9E9A, 0x4A89, 0x47A6, 0x89, 0x9C, 0xB6, 0xA5, 0x3A, 0x70, 0xFB, 0x67);

enum MFSHUTDOWN_STATUS : DWORD {
    // Zero is the unfinished state, so a shutdown that goes on in the background is polled until
    // the status becomes MFSHUTDOWN_COMPLETED.
    MFSHUTDOWN_INITIATED = 0,
    MFSHUTDOWN_COMPLETED = 1,
};

struct IMFShutdown : IUnknown {
    virtual HRESULT Shutdown() = 0;
    virtual HRESULT GetShutdownStatus(MFSHUTDOWN_STATUS* pStatus) = 0;
};
KOBU_INTERFACE_ID(IMFShutdown, 0x97EC2EA4, 0x0E42, 0x4937, 0x97, 0xAC, 0x9D, 0x6D, 0x32, 0x88, 0x24, 0xE1);

