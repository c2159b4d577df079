#pragma once
// VideoForWindowsFilter: a video transform filter that compresses every uncompressed bottom-up
// picture with the installed Video for Windows compressor chosen by its description, and delivers
// each compressed picture as a key frame. A frame the compressor refuses is dropped; a run in
// which no frame could be compressed ends with EC_ERRORABORT instead of an empty stream.

#include "codecbridge/IVideoForWindowsFilter.h"
#include "com/OCIdl.h"
#include "dshow/base/Transform.h"
#include "vfw/Vfw.h"

#include <string>

class VideoForWindowsFilter : public CTransformFilter, public ISpecifyPropertyPages, public IVideoForWindowsFilter {
public:
    VideoForWindowsFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~VideoForWindowsFilter() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pPages) override;

    // IVideoForWindowsFilter
    bool SetCompressor(LPCWSTR name) override;
    LPCWSTR GetCompressor() override { return m_name.c_str(); }
    bool CanAbout(LPCWSTR name) override;
    bool CanAbout() override;
    bool CanConfigure(LPCWSTR name) override;
    bool CanConfigure() override;
    void About(LPCWSTR name, HWND parent) override;
    void About(HWND parent) override;
    void Configure(LPCWSTR name, HWND parent) override;
    void Configure(HWND parent) override;

    // The open compressor of that description (compress mode), null when none: the first of the
    // installed ones by index, leaving out the driver file "lvcod64.dll".
    static HIC FindCompressorByName(LPCWSTR name);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT EndOfStream() override;

private:
    static bool Answers(HIC hic, UINT message);
    static bool Answers(LPCWSTR name, UINT message);
    static void Show(HIC hic, UINT message, HWND parent);
    static void Show(LPCWSTR name, UINT message, HWND parent);
    BITMAPINFOHEADER* OutputHeader();

    HIC m_hic = nullptr;
    LONG m_frameNumber = 0;
    LONG m_maxFrameSize = 0;
    bool m_compressionBegun = false;
    std::u16string m_name;
    // Samples received and frames compressed in this run.
    LONG m_received = 0;
    LONG m_compressed = 0;
};
