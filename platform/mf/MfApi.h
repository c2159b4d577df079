#pragma once
// Media Foundation's functions as the system calls them: start-up, transform enumeration, object
// creation, and the conversions between DirectShow and Media Foundation media types. Transforms
// come from a table of this process: the platform's AC-3 decoder and AAC encoder are in it from
// the start, and programs or tests may add their own (KobuRegisterTransform).

#include "dshow/base/MediaTypes.h"
#include "mf/MfGuids.h"
#include "mf/MfTransform.h"

#include <functional>
#include <vector>

#define MF_SDK_VERSION 0x0002
#define MF_API_VERSION 0x0070
#define MF_VERSION ((MF_SDK_VERSION << 16) | MF_API_VERSION)
#define MFSTARTUP_NOSOCKET 0x1u
#define MFSTARTUP_LITE MFSTARTUP_NOSOCKET
#define MFSTARTUP_FULL 0u

#ifndef MF_E_BAD_STARTUP_VERSION
#define MF_E_BAD_STARTUP_VERSION kobuHr(0xC00D36E3u)
#endif

// Each successful MFStartup is paired with one MFShutdown.
HRESULT MFStartup(ULONG Version, DWORD dwFlags = MFSTARTUP_FULL);
HRESULT MFShutdown();

struct MFT_REGISTER_TYPE_INFO {
    GUID guidMajorType;
    GUID guidSubtype;
};

enum _MFT_ENUM_FLAG : UINT32 {
    MFT_ENUM_FLAG_SYNCMFT = 0x1,
    MFT_ENUM_FLAG_ASYNCMFT = 0x2,
    MFT_ENUM_FLAG_HARDWARE = 0x4,
    MFT_ENUM_FLAG_FIELDOFUSE = 0x8,
    MFT_ENUM_FLAG_LOCALMFT = 0x10,
    MFT_ENUM_FLAG_TRANSCODE_ONLY = 0x20,
    MFT_ENUM_FLAG_SORTANDFILTER = 0x40,
    MFT_ENUM_FLAG_ALL = 0x3F,
};

// The activation objects of the transforms of a category whose flags are among Flags and that
// take the input type and give the output type (either may be null: any). The array is task
// memory; each object holds one reference. S_OK with no objects when none matches.
HRESULT MFTEnumEx(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                  const MFT_REGISTER_TYPE_INFO* pOutputType, IMFActivate*** pppMFTActivate, UINT32* pnumMFTActivate);

HRESULT MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32 cInitialSize);
HRESULT MFCreateMediaType(IMFMediaType** ppMFType);
HRESULT MFCreateSample(IMFSample** ppIMFSample);
HRESULT MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer);
HRESULT MFCreateAlignedMemoryBuffer(DWORD cbMaxLength, DWORD cbAligment, IMFMediaBuffer** ppBuffer);
HRESULT MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus, const PROPVARIANT* pvValue,
                           IMFMediaEvent** ppEvent);

// Audio types go both ways through their WAVEFORMATEX (or WAVEFORMATEXTENSIBLE); other types keep
// their major type and subtype.
HRESULT MFInitMediaTypeFromAMMediaType(IMFMediaType* pMFType, const AM_MEDIA_TYPE* pAMType);
// The result and its format block are task memory (free with DeleteMediaType).
HRESULT MFCreateAMMediaTypeFromMFMediaType(IMFMediaType* pMFType, GUID guidFormatBlockType, AM_MEDIA_TYPE** ppAMType);
HRESULT MFInitMediaTypeFromWaveFormatEx(IMFMediaType* pMFType, const WAVEFORMATEX* pWaveFormat, UINT32 cbBufSize);
#define MFWaveFormatExConvertFlag_Normal 0u
#define MFWaveFormatExConvertFlag_ForceExtensible 1u
// The format is task memory.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* pMFType, WAVEFORMATEX** ppWF, UINT32* pcbSize,
                                            UINT32 Flags = MFWaveFormatExConvertFlag_Normal);

// Runs the callback on a thread of Media Foundation's work queue with the result.
HRESULT MFPutWorkItemEx(IMFAsyncCallback* pCallback, IMFAsyncResult* pResult);
HRESULT MFCreateAsyncResult(IUnknown* punkObject, IMFAsyncCallback* pCallback, IUnknown* punkState,
                            IMFAsyncResult** ppAsyncResult);

// ---------------------------------------------------------------------------------------------
// The transform table.

using KobuTransformCreator = std::function<HRESULT(REFIID riid, void** ppv)>;

struct KobuTransformRegistration {
    GUID category{};
    CLSID clsid{};
    const char* name = "";
    UINT32 flags = MFT_ENUM_FLAG_SYNCMFT;  // the MFT_ENUM_FLAG_* it is listed under
    std::vector<MFT_REGISTER_TYPE_INFO> inputs;
    std::vector<MFT_REGISTER_TYPE_INFO> outputs;
    KobuTransformCreator create;
};

// Adds a transform; it is listed after those before it. Returns a cookie for the removal.
ULONG_PTR KobuRegisterTransform(KobuTransformRegistration registration);
void KobuUnregisterTransform(ULONG_PTR cookie);
// Leaves the transforms of a class id out of enumerations (a machine without them), or lists them
// again.
void KobuHideTransforms(REFCLSID clsid, bool hidden);
