/*
 * Declares the abstract COM classes through which profiles, samples and encoded data pass, each
 * with the ID that QueryInterface is asked for. A profile manager makes profiles, a profile holds
 * stream configurations, and the writer takes a profile, makes one input per stream from it and
 * has sinks for its output. Extended interfaces derive from their predecessors, so their method
 * tables begin with the same entries. Callers reach a method by its place in that table, so code
 * built against these classes must be rebuilt when methods are moved, inserted or removed.
 */
#pragma once
// The interfaces of the Windows Media format runtime that the system calls: sample buffers, media
// properties, stream configurations, profiles and their manager, the writer with its sinks, and
// the status callback. Strings are UTF-8; a string getter given no buffer answers the length it
// needs (terminating zero included) and a buffer too small gives ASF_E_BUFFERTOOSMALL.

#include "com/Unknwn.h"
#include "wmf/WmsdkTypes.h"

// A buffer has a capacity and a used length: GetMaxLength gives the first, GetLength and SetLength
// work on the second. GetBuffer hands out the memory itself rather than a copy, so the pointer is
// good only while a reference to the buffer is held.
struct INSSBuffer : IUnknown {
    virtual HRESULT GetLength(DWORD* pdwLength) = 0;
    virtual HRESULT SetLength(DWORD dwLength) = 0;
    virtual HRESULT GetMaxLength(DWORD* pdwLength) = 0;
    virtual HRESULT GetBuffer(BYTE** ppdwBuffer) = 0;
    virtual HRESULT GetBufferAndLength(BYTE** ppdwBuffer, DWORD* pdwLength) = 0;
};
KOBU_INTERFACE_ID(INSSBuffer, 0xE1CD3524, 0x03D7, 0x11D2, 0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF);

struct INSSBuffer2 : INSSBuffer {
    virtual HRESULT GetSampleProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
    virtual HRESULT SetSampleProperties(DWORD cbProperties, BYTE* pbProperties) = 0;
};
KOBU_INTERFACE_ID(INSSBuffer2, 0x4F528693, 0x1035, 0x43FE, 0xB4, 0x28, 0x75, 0x75, 0x61, 0xAD, 0x3A, 0x68);

// Named per-sample properties (the WM_SampleExtensionGUID_* values).
struct INSSBuffer3 : INSSBuffer2 {
    virtual HRESULT SetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD dwBufferPropertySize) = 0;
    virtual HRESULT GetProperty(GUID guidBufferProperty, void* pvBufferProperty, DWORD* pdwBufferPropertySize) = 0;
};
KOBU_INTERFACE_ID(INSSBuffer3, 0xC87CEAAF, 0x75BE, 0x4BC4, 0x84, 0xEB, 0xAC, 0x27, 0x98, 0x50, 0x76, 0x72);

// GetMediaType with a null type answers the size needed: the WM_MEDIA_TYPE followed by its format
// block, to which the copy's pbFormat points.
struct IWMMediaProps : IUnknown {
    virtual HRESULT GetType(GUID* pguidType) = 0;
    virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
    virtual HRESULT SetMediaType(WM_MEDIA_TYPE* pType) = 0;
};
KOBU_INTERFACE_ID(IWMMediaProps, 0x96406BCE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMVideoMediaProps : IWMMediaProps {
    // The spacing is a time in 100-nanosecond units, not a count of pictures: 50000000 is five
    // seconds, which KobuWmvEncoder turns into 125 pictures at a frame duration of 400000.
    virtual HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) = 0;
    virtual HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) = 0;
    virtual HRESULT GetQuality(DWORD* pdwQuality) = 0;
    virtual HRESULT SetQuality(DWORD dwQuality) = 0;
};
KOBU_INTERFACE_ID(IWMVideoMediaProps, 0x96406BCF, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMInputMediaProps : IWMMediaProps {
    // The connection name ties an input to its stream: KobuWriter builds these properties with the
    // connection of the stream that the input feeds.
    virtual HRESULT GetConnectionName(LPSTR pwszName, WORD* pcchName) = 0;
    virtual HRESULT GetGroupName(LPSTR pwszName, WORD* pcchName) = 0;
};
KOBU_INTERFACE_ID(IWMInputMediaProps, 0x96406BD5, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMStreamConfig : IUnknown {
    virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
    virtual HRESULT GetStreamNumber(WORD* pwStreamNum) = 0;
    // KobuWriter::SetProfile accepts stream numbers 1 to 127 only; 0 stands for the file as a
    // whole in header attributes.
    virtual HRESULT SetStreamNumber(WORD wStreamNum) = 0;
    virtual HRESULT GetStreamName(LPSTR pwszStreamName, WORD* pcchStreamName) = 0;
    virtual HRESULT SetStreamName(LPCSTR pwszStreamName) = 0;
    virtual HRESULT GetConnectionName(LPSTR pwszInputName, WORD* pcchInputName) = 0;
    virtual HRESULT SetConnectionName(LPCSTR pwszInputName) = 0;
    virtual HRESULT GetBitrate(DWORD* pdwBitrate) = 0;
    virtual HRESULT SetBitrate(DWORD pdwBitrate) = 0;
    virtual HRESULT GetBufferWindow(DWORD* pmsBufferWindow) = 0;
    virtual HRESULT SetBufferWindow(DWORD msBufferWindow) = 0;
};
KOBU_INTERFACE_ID(IWMStreamConfig, 0x96406BDC, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMStreamConfig2 : IWMStreamConfig {
    // Announces data that samples of the stream carry, such as
    // WM_SampleExtensionGUID_PixelAspectRatio; INSSBuffer3::SetProperty then sets the value on a
    // sample under the same GUID.
    virtual HRESULT AddDataUnitExtension(GUID guidExtensionSystemID, WORD cbExtensionDataSize,
                                         BYTE* pbExtensionSystemInfo, DWORD cbExtensionSystemInfo) = 0;
    virtual HRESULT GetDataUnitExtensionCount(WORD* pcDataUnitExtensions) = 0;
    virtual HRESULT GetDataUnitExtension(WORD wDataUnitExtensionNumber, GUID* pguidExtensionSystemID,
                                         WORD* pcbExtensionDataSize, BYTE* pbExtensionSystemInfo,
                                         DWORD* pcbExtensionSystemInfo) = 0;
    virtual HRESULT RemoveAllDataUnitExtensions() = 0;
};
KOBU_INTERFACE_ID(IWMStreamConfig2, 0x7688D8CB, 0xFC0D, 0x43BD, 0x94, 0x59, 0x5A, 0x8D, 0xEC, 0x20, 0x0C, 0xFA);

// Named settings of a stream (_VBRENABLED, _VBRQUALITY, ...).
struct IWMPropertyVault : IUnknown {
    virtual HRESULT GetPropertyCount(DWORD* pdwCount) = 0;
    virtual HRESULT GetPropertyByName(LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) = 0;
    virtual HRESULT SetProperty(LPCSTR pszName, WMT_ATTR_DATATYPE pType, BYTE* pValue, DWORD dwSize) = 0;
    virtual HRESULT CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault) = 0;
    virtual HRESULT Clear() = 0;
};
KOBU_INTERFACE_ID(IWMPropertyVault, 0x72995A79, 0x5090, 0x42A4, 0x9C, 0x8C, 0xD9, 0xD0, 0xB6, 0xD3, 0x4B, 0xE5);

// A profile hands out and takes copies of its stream configurations: a change to one that
// GetStream gave becomes the profile's only through ReconfigStream.
struct IWMProfile : IUnknown {
    virtual HRESULT GetVersion(WMT_VERSION* pdwVersion) = 0;
    virtual HRESULT GetName(LPSTR pwszName, DWORD* pcchName) = 0;
    virtual HRESULT SetName(LPCSTR pwszName) = 0;
    virtual HRESULT GetStreamCount(DWORD* pcStreams) = 0;
    // Takes a position in the list, counted from 0, where GetStreamByNumber takes the stream's own
    // number: in a profile of streams 2 and 5, index 1 and number 5 mean the same stream.
    virtual HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    virtual HRESULT RemoveStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT RemoveStreamByNumber(WORD wStreamNum) = 0;
    virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;
    virtual HRESULT ReconfigStream(IWMStreamConfig* pConfig) = 0;
    // A new configuration of that major type, numbered with the lowest number no stream has.
    virtual HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;
};
KOBU_INTERFACE_ID(IWMProfile, 0x96406BDB, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMProfileManager : IUnknown {
    virtual HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) = 0;
    // The streams of a profile in the runtime's XML form (<profile><streamconfig ...>).
    virtual HRESULT LoadProfileByData(LPCSTR pwszProfile, IWMProfile** ppProfile) = 0;
};
KOBU_INTERFACE_ID(IWMProfileManager, 0xD16679F2, 0x6CA0, 0x472D, 0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55);

// The codecs the writer can encode with, and the stream formats each offers.
struct IWMCodecInfo : IUnknown {
    // The major type, then the codec's index, then the format's index narrow the choice; both
    // indices run from 0 to one less than the counts answered for the same type.
    virtual HRESULT GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) = 0;
    virtual HRESULT GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat) = 0;
    virtual HRESULT GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                   IWMStreamConfig** ppIStreamConfig) = 0;
};
KOBU_INTERFACE_ID(IWMCodecInfo, 0xA970F41E, 0x34DE, 0x4A98, 0xB3, 0xBA, 0xE4, 0xB3, 0xCA, 0x75, 0x28, 0xF0);

struct IWMWriterSink : IUnknown {
    // The header comes before the data units. Each unit is a buffer got from AllocateDataUnit,
    // filled by the writer and handed back through OnDataUnit; OnEndWriting tells the sink that no
    // more follow.
    virtual HRESULT OnHeader(INSSBuffer* pHeader) = 0;
    virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
    virtual HRESULT AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit) = 0;
    virtual HRESULT OnDataUnit(INSSBuffer* pDataUnit) = 0;
    virtual HRESULT OnEndWriting() = 0;
};
KOBU_INTERFACE_ID(IWMWriterSink, 0x96406BE4, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMWriter : IUnknown {
    // The calls have an order: SetProfile makes the inputs anew, so SetInputProps must follow it,
    // and both belong before BeginWriting, since KobuWriter answers them with NS_E_INVALID_REQUEST
    // while it writes. Samples go between BeginWriting and EndWriting.
    virtual HRESULT SetProfile(IWMProfile* pProfile) = 0;
    virtual HRESULT GetInputCount(DWORD* pcInputs) = 0;
    virtual HRESULT GetInputProps(DWORD dwInputNum, IWMInputMediaProps** ppInput) = 0;
    // Null props: the input takes compressed samples through WriteStreamSample.
    virtual HRESULT SetInputProps(DWORD dwInputNum, IWMInputMediaProps* pInput) = 0;
    virtual HRESULT GetInputFormatCount(DWORD dwInputNumber, DWORD* pcFormats) = 0;
    // Formats are numbered from 0 within each input. KobuWriter offers four picture types for
    // video, RGB24 first, and for audio just the stream's own type.
    virtual HRESULT GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber, IWMInputMediaProps** pProps) = 0;
    virtual HRESULT BeginWriting() = 0;
    virtual HRESULT EndWriting() = 0;
    virtual HRESULT AllocateSample(DWORD dwSampleSize, INSSBuffer** ppSample) = 0;
    // Input numbers count from 0 in the order of the profile's streams and are not stream numbers:
    // a profile of streams 2 and 5 has inputs 0 and 1.
    virtual HRESULT WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags, INSSBuffer* pSample) = 0;
    virtual HRESULT Flush() = 0;
};
KOBU_INTERFACE_ID(IWMWriter, 0x96406BD4, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMWriterAdvanced : IUnknown {
    virtual HRESULT GetSinkCount(DWORD* pcSinks) = 0;
    virtual HRESULT GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) = 0;
    virtual HRESULT AddSink(IWMWriterSink* pSink) = 0;
    virtual HRESULT RemoveSink(IWMWriterSink* pSink) = 0;
    // Goes by stream number, unlike WriteSample, and takes data that is already compressed, for an
    // input that was given null properties.
    virtual HRESULT WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD msSampleSendTime,
                                      QWORD cnsSampleDuration, DWORD dwFlags, INSSBuffer* pSample) = 0;
    virtual HRESULT SetLiveSource(BOOL fIsLiveSource) = 0;
    virtual HRESULT IsRealTime(BOOL* pfRealTime) = 0;
    virtual HRESULT GetWriterTime(QWORD* pcnsCurrentTime) = 0;
    virtual HRESULT SetSyncTolerance(DWORD msWindow) = 0;
    virtual HRESULT GetSyncTolerance(DWORD* pmsWindow) = 0;
};
KOBU_INTERFACE_ID(IWMWriterAdvanced, 0x96406BE3, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

// Per-input settings ("DeinterlaceMode", "InterlacedCoding").
struct IWMWriterAdvanced2 : IWMWriterAdvanced {
    // The length is a WORD here, so a setting has at most 65535 bytes. In KobuWriter a setting
    // that was never made gives NS_E_INVALID_REQUEST, not a default.
    virtual HRESULT GetInputSetting(DWORD dwInputNum, LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                    WORD* pcbLength) = 0;
    // KobuWriter takes DeinterlaceMode as a DWORD from 0 to 2 and InterlacedCoding as a 4-byte
    // BOOL, on video inputs and while it is not writing; other names or types give E_INVALIDARG.
    virtual HRESULT SetInputSetting(DWORD dwInputNum, LPCSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                                    WORD cbLength) = 0;
};
KOBU_INTERFACE_ID(IWMWriterAdvanced2, 0x962DC1EC, 0xC046, 0x4DB8, 0x9C, 0xC7, 0x26, 0xCE, 0xAE, 0x50, 0x08, 0x17);

struct IWMWriterAdvanced3 : IWMWriterAdvanced2 {
    virtual HRESULT SetNonBlocking() = 0;
};
KOBU_INTERFACE_ID(IWMWriterAdvanced3, 0x2CD6492D, 0x7C37, 0x4E76, 0x9D, 0x3B, 0x59, 0x26, 0x11, 0x83, 0xA2, 0x2E);

// Header attributes: stream 0 holds the file's ("Creator"), stream n a stream's ("AspectRatioX").
struct IWMHeaderInfo : IUnknown {
    // The stream number goes by pointer, but KobuWriter only reads it and matches it exactly: 0
    // finds the file's attribute and not a stream's of the same name.
    virtual HRESULT GetAttributeByName(WORD* pwStreamNum, LPCSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                       WORD* pcbLength) = 0;
};
KOBU_INTERFACE_ID(IWMHeaderInfo, 0x96406BDA, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMHeaderInfo3 : IWMHeaderInfo {
    virtual HRESULT GetAttributeCountEx(WORD wStreamNum, WORD* pcAttributes) = 0;
    // pwIndex may be null in KobuWriter, which replaces an attribute of the same stream and name
    // and answers its old index, so adding a name twice leaves the count as it was.
    virtual HRESULT AddAttribute(WORD wStreamNum, LPCSTR pszName, WORD* pwIndex, WMT_ATTR_DATATYPE Type,
                                 WORD wLangIndex, const BYTE* pValue, DWORD dwLength) = 0;
};
KOBU_INTERFACE_ID(IWMHeaderInfo3, 0x15CC68E3, 0x27CC, 0x4ECD, 0xB2, 0x22, 0x3F, 0x5D, 0x02, 0xD8, 0x0B, 0xD5);

struct IWMStatusCallback : IUnknown {
    // dwType says how to read the bytes at pValue, and pvContext is the pointer given to Advise,
    // which lets one callback object serve several sources.
    virtual HRESULT OnStatus(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue,
                             void* pvContext) = 0;
};
KOBU_INTERFACE_ID(IWMStatusCallback, 0x6D7CDC70, 0x9888, 0x11D3, 0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF);

struct IWMRegisterCallback : IUnknown {
    virtual HRESULT Advise(IWMStatusCallback* pCallback, void* pvContext) = 0;
    // Takes the same callback and context as Advise, since together they name the registration to
    // end.
    virtual HRESULT Unadvise(IWMStatusCallback* pCallback, void* pvContext) = 0;
};
KOBU_INTERFACE_ID(IWMRegisterCallback, 0xCF4B1F99, 0x4DE2, 0x4E49, 0xA3, 0x63, 0x25, 0x27, 0x40, 0xD9, 0x9B, 0xC1);

struct IWMWriterFileSink : IWMWriterSink {
    virtual HRESULT Open(LPCSTR pwszFilename) = 0;
};
KOBU_INTERFACE_ID(IWMWriterFileSink, 0x96406BE5, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);

struct IWMWriterFileSink2 : IWMWriterFileSink {
    virtual HRESULT GetFileSize(QWORD* pcbFile) = 0;
    virtual HRESULT Close() = 0;
};
KOBU_INTERFACE_ID(IWMWriterFileSink2, 0x14282BA7, 0x4AEF, 0x4205, 0x8C, 0xE5, 0xC2, 0x29, 0x03, 0x5A, 0x05, 0xBC);

struct IWMWriterFileSink3 : IWMWriterFileSink2 {
    virtual HRESULT SetAutoIndexing(BOOL fDoAutoIndexing) = 0;
    virtual HRESULT GetAutoIndexing(BOOL* pfAutoIndexing) = 0;
};
KOBU_INTERFACE_ID(IWMWriterFileSink3, 0x3FEA4FEB, 0x2945, 0x47A7, 0xA1, 0xDD, 0xC5, 0x3A, 0x8F, 0xC4, 0xC4, 0x5C);

// Derives from IWMWriterSink alone, so it shares no Open or Close with the file sinks, though the
// names are the same.
struct IWMWriterNetworkSink : IWMWriterSink {
    // Serves the stream over HTTP on the port (0: any free one, written back).
    virtual HRESULT Open(DWORD* pdwPortNum) = 0;
    // Drops the connected clients; Close also stops listening.
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT Close() = 0;
};
KOBU_INTERFACE_ID(IWMWriterNetworkSink, 0x96406BE7, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
