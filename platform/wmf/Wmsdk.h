#pragma once
// The Windows Media format runtime as the system calls it: the profile manager, the writer and its
// file and network sinks. The writer encodes video with libavcodec's Windows Media Video 8 (WMV2)
// encoder, the only Windows Media video codec there is here (no VC-1), stores audio as it arrives
// (there is no audio encoder) and writes ASF with libavformat's muxer through its sinks.

#include "dshow/base/MediaType.h"
#include "wmf/WmsdkInterfaces.h"

HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager);
// The certificate is not used.
HRESULT WMCreateWriter(IUnknown* pUnkCert, IWMWriter** ppWriter);
// Writes into a new file beside the named one and puts it in its place when writing ends well;
// a failure removes it and leaves what the name held before. The file is always indexed.
HRESULT WMCreateWriterFileSink(IWMWriterFileSink** ppSink);
HRESULT WMCreateWriterNetworkSink(IWMWriterNetworkSink** ppSink);

// The media type of media properties (a stream's, an input's), as a copy of its own.
HRESULT KobuMediaTypeOf(IWMMediaProps* props, CMediaType* mt);

// Leaves the video encoder out of the codec list (a machine without it), or lists it again.
void KobuHideWmvEncoder(bool hidden);
