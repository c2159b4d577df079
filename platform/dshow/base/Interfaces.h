/*
 * Declares the contracts through which the parts of a media graph call one another; it holds
 * abstract interfaces, plain structs and constants, and no behaviour of its own. A graph holds
 * filters, filters expose pins, and two pins settle on an AM_MEDIA_TYPE when they connect. Samples
 * then pass from an output pin to IMemInputPin::Receive downstream, in buffers drawn from an
 * IMemAllocator, while state changes, flushes and seeks come in through separate interfaces. The
 * KOBU_INTERFACE_ID line after an interface ties it to the GUID that QueryInterface callers ask
 * for.
 */
#pragma once
// The interfaces of the media graphs: filters, pins, samples, allocators, clocks, the graph manager
// and its control, seeking and event interfaces, and the file source and sink interfaces.
// Names of filters and pins, file names and pin ids are UTF-8.

#include "com/Unknwn.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dshow/base/MediaTypes.h"
#include "dshow/base/ObjectInterfaces.h"

// Forward declarations are enough because the interfaces refer to each other in cycles and only
// through pointers: PIN_INFO names IBaseFilter, and IBaseFilter in turn hands out IPin.
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IMediaSample;
struct IMemAllocator;
struct IReferenceClock;
struct IMoniker;
struct IBindCtx;

// The order mirrors the path a filter takes: going from stopped to running, or back, passes
// through paused. IMediaControl::GetState reports the same values as an OAFilterState.
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Counted in bytes with the terminator, since names are UTF-8 in char arrays: 127 ASCII characters
// fit, but only 63 characters of two bytes each.
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128
// The text form of a GUID with its terminator: 32 hex digits, 4 hyphens, 2 braces and the null
// make 39.
#define CHARS_IN_GUID 39

// Filled by IPin::QueryPinInfo. A caller that wants only the name or direction must still release
// pFilter, or the filter leaks.
struct PIN_INFO {
    IBaseFilter* pFilter;  // one reference, released by the caller
    PIN_DIRECTION dir;
    char achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    char achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // one reference when not null, released by the caller
};

// Automation's true has all bits set, so compare such values with OAFALSE; a test against TRUE (1)
// would miss it.
#define OATRUE (-1)
#define OAFALSE (0)

using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;

enum QualityMessageType { Famine = 0, Flood = 1 };
// A renderer's report of how well it keeps up. Proportion is in thousandths, so 800 asks for 80%
// of the present data rate; Late is in 100 ns units and negative when samples come early.
struct Quality {
    QualityMessageType Type;
    LONG Proportion;  // 1000 = as it should be
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
};

// IMediaSample2 properties.
struct AM_SAMPLE2_PROPERTIES {
    // Size of the structure in bytes. It comes first so that both sides can tell how much of the
    // rest is present.
    DWORD cbData;
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    // Meaningful only when dwSampleFlags has AM_SAMPLE_TIMEVALID; tStop needs AM_SAMPLE_STOPVALID
    // as well.
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    // Capacity of pbBuffer, whereas lActual counts the bytes in use and must not exceed it.
    LONG cbBuffer;
};
enum AM_SAMPLE_PROPERTY_FLAGS {
    // The bits combine: a sample with both times carries 0x10 | 0x100 = 0x110, and one with only a
    // start time carries 0x10.
    AM_SAMPLE_SPLICEPOINT = 0x1,
    AM_SAMPLE_PREROLL = 0x2,
    AM_SAMPLE_DATADISCONTINUITY = 0x4,
    AM_SAMPLE_TYPECHANGED = 0x8,
    AM_SAMPLE_TIMEVALID = 0x10,
    AM_SAMPLE_TIMEDISCONTINUITY = 0x40,
    AM_SAMPLE_FLUSH_ON_PAUSE = 0x80,
    AM_SAMPLE_STOPVALID = 0x100,
    AM_SAMPLE_ENDOFSTREAM = 0x200,
};
// Values for dwStreamId in AM_SAMPLE2_PROPERTIES, telling media data from control data.
#define AM_STREAM_MEDIA 0
#define AM_STREAM_CONTROL 1

// IMemAllocator::GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
// GetBuffer returns an error at once when no buffer is free, instead of blocking until one comes
// back.
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

// IMediaSeeking.
enum AM_SEEKING_SEEKING_FLAGS {
    // The low two bits hold one mode number, not separate flags: 0x3 is incremental, not absolute
    // plus relative. Mask before comparing; flags of 0x9 give 0x9 & 0x3 = 1, absolute positioning,
    // with ReturnTime beside it.
    AM_SEEKING_NoPositioning = 0x0,
    AM_SEEKING_AbsolutePositioning = 0x1,
    AM_SEEKING_RelativePositioning = 0x2,
    // For the stop position, counted from the new current position: current 50 with an incremental
    // stop of 20 ends at 70.
    AM_SEEKING_IncrementalPositioning = 0x3,
    AM_SEEKING_PositioningBitsMask = 0x3,
    AM_SEEKING_SeekToKeyFrame = 0x4,
    // SetPositions writes the position back through the caller's pointer as a reference time, so
    // the variable passed in changes.
    AM_SEEKING_ReturnTime = 0x8,
    // The end of the range is signalled as the end of a segment rather than of the stream, which
    // lets a caller queue the next segment without a gap.
    AM_SEEKING_Segment = 0x10,
    AM_SEEKING_NoFlush = 0x20,
};
enum AM_SEEKING_SEEKING_CAPABILITIES {
    AM_SEEKING_CanSeekAbsolute = 0x1,
    AM_SEEKING_CanSeekForwards = 0x2,
    AM_SEEKING_CanSeekBackwards = 0x4,
    AM_SEEKING_CanGetCurrentPos = 0x8,
    AM_SEEKING_CanGetStopPos = 0x10,
    AM_SEEKING_CanGetDuration = 0x20,
    AM_SEEKING_CanPlayBackwards = 0x40,
    AM_SEEKING_CanDoSegments = 0x80,
    AM_SEEKING_Source = 0x100,
};

// IAMFilterMiscFlags.
enum AM_FILTER_MISC_FLAGS { AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1, AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2 };

// IFileSinkFilter2 modes.
enum AM_FILESINK_FLAGS { AM_FILE_OVERWRITE = 0x1 };

// IMediaEventEx notify flags.
#define AM_MEDIAEVENT_NONOTIFY 0x01

// IAMStreamControl.
struct AM_STREAM_INFO {
    // Holds a time only when dwFlags has AM_STREAM_INFO_START_DEFINED; tStop depends in the same
    // way on AM_STREAM_INFO_STOP_DEFINED.
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStartCookie;
    DWORD dwStopCookie;
    DWORD dwFlags;
};
enum AM_STREAM_INFO_FLAGS {
    AM_STREAM_INFO_START_DEFINED = 0x1,
    AM_STREAM_INFO_STOP_DEFINED = 0x2,
    AM_STREAM_INFO_DISCARDING = 0x4,
    AM_STREAM_INFO_STOP_SEND_EXTRA = 0x10,
};

// Times are in 100 ns units, and the clock must not run backwards, because filters schedule
// against it.
struct IReferenceClock : IUnknown {
    virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
    // One-shot: the event is set when the clock reaches baseTime + streamTime. A base of
    // 10,000,000 and a stream time of 5,000,000 fire at 15,000,000, or 1.5 s on the clock.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                               DWORD_PTR* pdwAdviseCookie) = 0;
    // Takes a semaphore rather than an event so that ticks add up while the waiter is busy. It
    // goes on until Unadvise is called with the cookie.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                   DWORD_PTR* pdwAdviseCookie) = 0;
    virtual HRESULT Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};
KOBU_INTERFACE_ID(IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    // May return S_FALSE while the change is still under way, as in a renderer waiting for its
    // first sample; GetState can then be used to wait for it.
    virtual HRESULT Pause() = 0;
    // tStart is the clock time at which stream time is zero, so a sample stamped t is due at
    // tStart + t. With tStart 70,000,000 and a stamp of 20,000,000 it is shown at 90,000,000.
    virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
    virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    // A null clock is valid and means there is no timing: renderers handle samples as soon as they
    // arrive.
    virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;
};
KOBU_INTERFACE_ID(IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
    // Id is the string that IPin::QueryId returns, which need not equal the name in PIN_INFO.
    virtual HRESULT FindPin(LPCSTR Id, IPin** ppPin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
    // Called by the graph, with null when the filter leaves. The filter must keep pGraph without a
    // reference: the graph already holds one on the filter, and a cycle would keep both alive.
    virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCSTR pName) = 0;
    virtual HRESULT QueryVendorInfo(LPSTR* pVendorInfo) = 0;
};
KOBU_INTERFACE_ID(IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IPin : IUnknown {
    // Called on the output pin, which settles a type and then calls ReceiveConnection on the other
    // pin. pmt may be null or partly specified, leaving the pins to find the rest.
    virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    // Breaks only this pin's side, so both pins of a connection must be told to disconnect.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pPin) = 0;
    // Fills the caller's structure with a copy; its format block must be released with
    // FreeMediaType.
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
    virtual HRESULT QueryId(LPSTR* Id) = 0;
    // A refusal is S_FALSE, which SUCCEEDED lets through, so compare the result with S_OK.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
    // nPin is the array's size on entry and the count on return. E_NOTIMPL is a regular answer,
    // meaning that every input pin feeds every output pin.
    virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
    // Must be kept in order with the samples: delivered ahead of a queued one, it would cut off
    // the end of the stream.
    virtual HRESULT EndOfStream() = 0;
    // Comes outside the sample flow while a streaming thread may be blocked in Receive. The pin
    // must begin refusing samples and release that thread; it accepts data again only after
    // EndFlush.
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    // Sent before the samples it covers, whose time stamps count from tStart.
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};
KOBU_INTERFACE_ID(IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IEnumPins : IUnknown {
    // Returns S_FALSE when fewer pins than asked for remain. The caller releases each pin fetched,
    // and pcFetched may be null only when cPins is 1.
    virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cPins) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};
KOBU_INTERFACE_ID(IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IEnumMediaTypes : IUnknown {
    // Each fetched type is allocated with CoTaskMemAlloc; free it with DeleteMediaType.
    virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cMediaTypes) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};
KOBU_INTERFACE_ID(IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

// Adding or removing a filter puts the enumerator out of step with the graph; Next then fails
// until Reset, so a loop that removes filters must reset after each removal.
struct IEnumFilters : IUnknown {
    virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cFilters) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};
KOBU_INTERFACE_ID(IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IFilterGraph : IUnknown {
    // A name already in use does not make the call fail: the graph picks another and returns a
    // success code other than S_OK.
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCSTR pName) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
    virtual HRESULT FindFilterByName(LPCSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins exactly these two pins and fails if they cannot agree, whereas IGraphBuilder::Connect
    // may put other filters between them.
    virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Reconnect(IPin* ppin) = 0;
    virtual HRESULT Disconnect(IPin* ppin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};
KOBU_INTERFACE_ID(IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IGraphBuilder : IFilterGraph {
    virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
    virtual HRESULT Render(IPin* ppinOut) = 0;
    virtual HRESULT RenderFile(LPCSTR lpcwstrFile, LPCSTR lpcwstrPlayList) = 0;
    virtual HRESULT AddSourceFilter(LPCSTR lpcwstrFileName, LPCSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
    // The caller keeps ownership of the handle and should pass 0 here before closing it.
    virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
    virtual HRESULT Abort() = 0;
    // Returns S_FALSE once Abort has been called, so lengthy graph building can poll it and give
    // up.
    virtual HRESULT ShouldOperationContinue() = 0;
};
KOBU_INTERFACE_ID(IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IFilterGraph2 : IGraphBuilder {
    virtual HRESULT AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) = 0;
    virtual HRESULT ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;
};
KOBU_INTERFACE_ID(IFilterGraph2, 0x36B73882, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);
#define AM_RENDEREX_RENDERTOEXISTINGRENDERERS 0x01

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
    // Capacity of the buffer; GetActualDataLength gives the part that holds valid data.
    virtual LONG GetSize() = 0;
    // Check the exact result: there may be no time stamp at all, which is an error, or a start
    // without a stop, which is a success code.
    virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // The times are passed by pointer so that null can clear them.
    virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG lLen) = 0;
    // Returns S_FALSE with a null type when the format is unchanged since the last sample.
    // Otherwise the caller receives a copy to free with DeleteMediaType.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};
KOBU_INTERFACE_ID(IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMediaSample2 : IMediaSample {
    // cbProperties limits how many bytes of AM_SAMPLE2_PROPERTIES are exchanged, so a caller can
    // ask for just the leading fields.
    virtual HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
    virtual HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) = 0;
};
KOBU_INTERFACE_ID(IMediaSample2, 0x36B73884, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);

struct IMemAllocator : IUnknown {
    // Must be called while decommitted and with no buffers outstanding. pActual can differ from
    // the request, so size later work by it.
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
    virtual HRESULT Commit() = 0;
    // Makes GetBuffer fail, including calls already waiting, which frees a blocked streaming
    // thread on stop. The memory itself stays until the last outstanding sample is released.
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                              DWORD dwFlags) = 0;
    // Called by a sample when its last reference goes; users of a sample call Release on it
    // instead.
    virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;
};
KOBU_INTERFACE_ID(IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
    // Tells the input pin which allocator was chosen. With bReadOnly set, it must not alter the
    // samples in place.
    virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
    // S_FALSE tells the sender to stop delivering, so it has to be told apart from S_OK. A pin
    // that keeps the sample after returning must add a reference.
    virtual HRESULT Receive(IMediaSample* pSample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};
KOBU_INTERFACE_ID(IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IAsyncReader : IUnknown {
    virtual HRESULT RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                     IMemAllocator** ppActual) = 0;
    // The sample's times carry byte offsets multiplied by 10,000,000: a read from byte 4096 has a
    // start time of 40,960,000,000. Offset and length must follow the agreed alignment.
    virtual HRESULT Request(IMediaSample* pSample, DWORD_PTR dwUser) = 0;
    virtual HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* pSample) = 0;
    // Takes plain byte offsets and needs no alignment, unlike SyncReadAligned.
    virtual HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) = 0;
    virtual HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};
KOBU_INTERFACE_ID(IAsyncReader, 0x56A868AA, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IQualityControl : IUnknown {
    virtual HRESULT Notify(IBaseFilter* pSelf, Quality q) = 0;
    // The sink is held without a reference, because it may be an object that in turn owns this
    // one.
    virtual HRESULT SetSink(IQualityControl* piqc) = 0;
};
KOBU_INTERFACE_ID(IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMediaSeeking : IUnknown {
    virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
    // Clears the requested bits that are not available: S_FALSE means some remain, and an error
    // means none do.
    virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
    virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
    virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
    // A null format pointer stands for the format currently set.
    virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                      const GUID* pSourceFormat) = 0;
    virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    virtual HRESULT SetRate(double dRate) = 0;
    virtual HRESULT GetRate(double* pdRate) = 0;
    virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;
};
KOBU_INTERFACE_ID(IMediaSeeking, 0x36B73880, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);

// The automation interfaces of the graph (IMediaControl, IMediaEvent, IMediaPosition, the video and
// audio controls) derive from IDispatch on the platform; only their own methods exist here.
struct IMediaPosition : IUnknown {
    virtual HRESULT get_Duration(REFTIME* plength) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME llTime) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* pllTime) = 0;
    virtual HRESULT get_StopTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_StopTime(REFTIME llTime) = 0;
    virtual HRESULT get_PrerollTime(REFTIME* pllTime) = 0;
    virtual HRESULT put_PrerollTime(REFTIME llTime) = 0;
    virtual HRESULT put_Rate(double dRate) = 0;
    virtual HRESULT get_Rate(double* pdRate) = 0;
    virtual HRESULT CanSeekForward(LONG* pCanSeekForward) = 0;
    virtual HRESULT CanSeekBackward(LONG* pCanSeekBackward) = 0;
};
KOBU_INTERFACE_ID(IMediaPosition, 0x56A868B2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
    virtual HRESULT RenderFile(LPCSTR strFilename) = 0;
    virtual HRESULT StopWhenReady() = 0;
};
KOBU_INTERFACE_ID(IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMediaEvent : IUnknown {
    virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
    // Every event fetched must go to FreeEventParams with the same three values, since the
    // parameters may hold strings or references.
    virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
    virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
    virtual HRESULT CancelDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG lEvCode) = 0;
    virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};
KOBU_INTERFACE_ID(IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMediaEventEx : IMediaEvent {
    // The window receives only the message lMsg; it must then call GetEvent until the queue is
    // empty, as one message can stand for several events.
    virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG lNoNotifyFlags) = 0;
    virtual HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;
};
KOBU_INTERFACE_ID(IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};
KOBU_INTERFACE_ID(IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IFileSourceFilter : IUnknown {
    virtual HRESULT Load(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    // The caller frees the returned name with CoTaskMemFree, and the format block in pmt when
    // there is one.
    virtual HRESULT GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
KOBU_INTERFACE_ID(IFileSourceFilter, 0x56A868A6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IFileSinkFilter : IUnknown {
    virtual HRESULT SetFileName(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
KOBU_INTERFACE_ID(IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);

struct IFileSinkFilter2 : IFileSinkFilter {
    virtual HRESULT SetMode(DWORD dwFlags) = 0;
    virtual HRESULT GetMode(DWORD* pdwFlags) = 0;
};
KOBU_INTERFACE_ID(IFileSinkFilter2, 0x00855B90, 0xCE1B, 0x11D0, 0xBD, 0x4F, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

struct IAMFilterMiscFlags : IUnknown {
    // Returns the AM_FILTER_MISC_FLAGS bits themselves, so SUCCEEDED and FAILED mean nothing here.
    virtual ULONG GetMiscFlags() = 0;
};
KOBU_INTERFACE_ID(IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);

// A renderer's account of the frames it showed and how far from their time (milliseconds).
struct IQualProp : IUnknown {
    virtual HRESULT get_FramesDroppedInRenderer(int* pcFrames) = 0;
    virtual HRESULT get_FramesDrawn(int* pcFramesDrawn) = 0;
    // 2997 therefore means 29.97 frames per second.
    virtual HRESULT get_AvgFrameRate(int* piAvgFrameRate) = 0;  // frames per 100 s
    virtual HRESULT get_Jitter(int* iJitter) = 0;
    virtual HRESULT get_AvgSyncOffset(int* piAvg) = 0;
    virtual HRESULT get_DevSyncOffset(int* piDev) = 0;
};
KOBU_INTERFACE_ID(IQualProp, 0x1BD0ECB0, 0xF8E2, 0x11CE, 0xAA, 0xC6, 0x00, 0x20, 0xAF, 0x0B, 0x99, 0xA3);

struct IAMovieSetup : IUnknown {
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;
};
KOBU_INTERFACE_ID(IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20);

struct IAMStreamControl : IUnknown {
    // The cookie comes back in the event sent when the start takes effect, which lets the caller
    // match it to this request.
    virtual HRESULT StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) = 0;
    virtual HRESULT StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) = 0;
    virtual HRESULT GetInfo(AM_STREAM_INFO* pInfo) = 0;
};
KOBU_INTERFACE_ID(IAMStreamControl, 0x36B73881, 0xC2C8, 0x11CF, 0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60);

struct IVideoFrameStep : IUnknown {
    virtual HRESULT Step(DWORD dwFrames, IUnknown* pStepObject) = 0;
    virtual HRESULT CanStep(LONG bMultiple, IUnknown* pStepObject) = 0;
    virtual HRESULT CancelStep() = 0;
};
KOBU_INTERFACE_ID(IVideoFrameStep, 0xE46A9787, 0x2B71, 0x444D, 0xA4, 0xB5, 0x1F, 0xAB, 0x7B, 0x70, 0x8D, 0x6A);

struct IStreamBuilder : IUnknown {
    virtual HRESULT Render(IPin* ppinOut, IGraphBuilder* pGraph) = 0;
    // Undoes what Render added to the graph for the same pin.
    virtual HRESULT Backout(IPin* ppinOut, IGraphBuilder* pGraph) = 0;
};
KOBU_INTERFACE_ID(IStreamBuilder, 0x56A868BF, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
