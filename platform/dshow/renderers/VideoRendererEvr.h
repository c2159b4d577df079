/*
 * Lets a player place, shape and repaint the enhanced renderer's picture and read its settings
 * back. A caller asks ServiceProvider for the display control, and DisplayControl then checks each
 * argument and writes the setting into the renderer it points to. Setters that change what is on
 * screen end with Present, so the change shows without waiting for the next sample. The source
 * rectangle is the exception in storage: it stays in DisplayControl as fractions of the picture.
 */
#pragma once
// The enhanced renderer's tear-off interfaces: the display control and its service provider. Included by VideoRenderer.cpp only.

#include "dshow/renderers/VideoRendererInternal.h"

// The enhanced renderer's display control

class CKobuVideoRenderer::DisplayControl : public IMFVideoDisplayControl {
    KOBU_TEAROFF(DisplayControl)
    HRESULT GetNativeVideoSize(SIZE* video, SIZE* ar) override
    {
        if (!video && !ar)
            return E_POINTER;
        LONG w = 0, h = 0, aw = 0, ah = 0;
        // Having no picture size yet is not an error here: the caller gets S_OK with sizes of 0 by
        // 0.
        if (FAILED(m_r->NativeSize(&w, &h, &aw, &ah)))
            w = h = aw = ah = 0;
        if (video)
            *video = SIZE{w, h};
        if (ar)
            *ar = SIZE{aw, ah};
        return S_OK;
    }
    HRESULT GetIdealVideoSize(SIZE* min, SIZE* max) override
    {
        if (!min && !max)
            return E_POINTER;
        LONG w = 0, h = 0;
        // The result is not checked: w and h start at zero, so a size that was not filled in gives
        // a maximum of 0 by 0. A 640 by 480 picture gives 2560 by 1920.
        m_r->NativeSize(&w, &h, nullptr, nullptr);
        if (min)
            *min = SIZE{1, 1};
        if (max)
            *max = SIZE{w * 4, h * 4};
        return S_OK;
    }
    HRESULT SetVideoPosition(const MFVideoNormalizedRect* src, const RECT* dst) override
    {
        if (!src && !dst)
            return E_POINTER;
        // The source is in fractions of the picture, so its edges must lie within 0 to 1 and
        // enclose some area.
        if (src && (src->left < 0 || src->top < 0 || src->right > 1 || src->bottom > 1 || src->left >= src->right ||
                    src->top >= src->bottom))
            return E_INVALIDARG;
        // Zero width or height is accepted, reversed edges are not. Both rectangles are checked
        // before either is stored, so a refused call changes nothing.
        if (dst && (dst->right < dst->left || dst->bottom < dst->top))
            return E_INVALIDARG;
        {
            CAutoLock lock(&m_r->m_stateLock);
            if (src)
                m_source = *src;
            if (dst) {
                m_r->m_destination = *dst;
                m_r->m_haveDestination = true;
            }
        }
        m_r->Present();
        return S_OK;
    }
    HRESULT GetVideoPosition(MFVideoNormalizedRect* src, RECT* dst) override
    {
        if (!src || !dst)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        *src = m_source;
        *dst = m_r->m_destination;
        return S_OK;
    }
    HRESULT SetAspectRatioMode(DWORD mode) override
    {
        // Any combination of the three flags passes, including 0; one other bit makes the call
        // fail.
        if (mode & ~DWORD(MFVideoARMode_PreservePicture | MFVideoARMode_PreservePixel | MFVideoARMode_NonLinearStretch))
            return E_INVALIDARG;
        m_r->m_arMode = mode;
        m_r->Present();
        return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD* mode) override
    {
        CheckPointer(mode, E_POINTER);
        *mode = m_r->m_arMode;
        return S_OK;
    }
    HRESULT SetVideoWindow(HWND hwnd) override
    {
        if (!hwnd || !IsWindow(hwnd))
            return E_INVALIDARG;
        m_r->SetTargetWindow(hwnd);
        return S_OK;
    }
    HRESULT GetVideoWindow(HWND* hwnd) override
    {
        CheckPointer(hwnd, E_POINTER);
        *hwnd = m_r->m_window;
        return S_OK;
    }
    HRESULT RepaintVideo() override
    {
        m_r->Present();
        return S_OK;
    }
    HRESULT GetCurrentImage(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib, LONGLONG* pTimeStamp) override
    {
        if (!pBih || !pDib || !pcbDib)
            return E_POINTER;
        // The caller must fill in biSize before the call, as it tells which header layout the
        // memory has room for.
        if (pBih->biSize != sizeof(BITMAPINFOHEADER))
            return E_INVALIDARG;
        return m_r->CurrentImage(pBih, pDib, pcbDib, pTimeStamp, false);
    }
    HRESULT SetBorderColor(COLORREF clr) override
    {
        m_r->m_border = clr;
        m_r->Present();
        return S_OK;
    }
    HRESULT GetBorderColor(COLORREF* clr) override
    {
        CheckPointer(clr, E_POINTER);
        *clr = m_r->m_border;
        return S_OK;
    }
    HRESULT SetRenderingPrefs(DWORD flags) override
    {
        m_r->m_renderingPrefs = flags;
        return S_OK;
    }
    HRESULT GetRenderingPrefs(DWORD* flags) override
    {
        CheckPointer(flags, E_POINTER);
        *flags = m_r->m_renderingPrefs;
        return S_OK;
    }
    // Leaving full screen succeeds because the renderer is never in it, as GetFullscreen reports.
    HRESULT SetFullscreen(BOOL full) override { return full ? E_NOTIMPL : S_OK; }
    HRESULT GetFullscreen(BOOL* full) override
    {
        CheckPointer(full, E_POINTER);
        *full = FALSE;
        return S_OK;
    }

    // Starts as the whole picture.
    MFVideoNormalizedRect m_source{0, 0, 1, 1};
};

class CKobuVideoRenderer::ServiceProvider : public IMFGetService {
    KOBU_TEAROFF(ServiceProvider)
    HRESULT GetService(REFGUID guidService, REFIID riid, void** ppv) override
    {
        CheckPointer(ppv, E_POINTER);
        *ppv = nullptr;
        if (guidService != MR_VIDEO_RENDER_SERVICE)
            return MF_E_UNSUPPORTED_SERVICE;
        if (riid == IID_IMFVideoDisplayControl) {
            // AddRef goes on to the renderer's owner, so the reference handed out here keeps the
            // whole renderer alive.
            m_r->m_pDisplay->AddRef();
            *ppv = static_cast<IMFVideoDisplayControl*>(m_r->m_pDisplay);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};
