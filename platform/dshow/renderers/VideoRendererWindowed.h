/*
 * Gives players the classic window and picture-position controls by keeping their values in the
 * renderer's m_wnd. VideoWindow holds the window's own properties, and BasicVideo the source and
 * destination rectangles within it. A typical setter stores its value under the state lock,
 * releases the lock and then calls Present to redraw. The two classes meet in the default
 * destination, which is worked out from the window's width and height each time it is read.
 */
#pragma once
// The windowed mode's tear-off interfaces: IVideoWindow and IBasicVideo. Included by VideoRenderer.cpp only.

#include "dshow/renderers/VideoRendererInternal.h"

// The windowed mode: IVideoWindow and IBasicVideo

class CKobuVideoRenderer::VideoWindow : public IVideoWindow {
    KOBU_TEAROFF(VideoWindow)
    template <typename T>
    HRESULT Get(T* out, T WindowState::*field)
    {
        // The field is chosen by a member pointer, so one body serves all the simple getters; T
        // must match the field's type exactly.
        CheckPointer(out, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        *out = m_r->m_wnd.*field;
        return S_OK;
    }
    // Counterpart of Get for the simple setters. Pass present as false for values that should not
    // cause a redraw, such as styles, the message drain and the cursor flag. No range is checked
    // here, so a setter that needs a check must make it before calling.
    template <typename T>
    HRESULT Put(T value, T WindowState::*field, bool present = true)
    {
        {
            CAutoLock lock(&m_r->m_stateLock);
            m_r->m_wnd.*field = value;
        }
        // Outside the block above, so the lock taken there is already released when drawing
        // starts.
        if (present)
            m_r->Present();
        return S_OK;
    }
    HRESULT put_Caption(LPCSTR caption) override
    {
        CheckPointer(caption, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        m_r->m_wnd.caption = caption;
        return S_OK;
    }
    HRESULT get_Caption(LPSTR* caption) override
    {
        CheckPointer(caption, E_POINTER);
        CAutoLock lock(&m_r->m_stateLock);
        // Hands out a copy in task memory, which the caller frees with CoTaskMemFree. Copying
        // under the lock keeps put_Caption from replacing the string meanwhile.
        return AMGetTaskMemString(m_r->m_wnd.caption.c_str(), caption);
    }
    HRESULT put_WindowStyle(LONG v) override { return Put(v, &WindowState::style, false); }
    HRESULT get_WindowStyle(LONG* v) override { return Get(v, &WindowState::style); }
    HRESULT put_WindowStyleEx(LONG v) override { return Put(v, &WindowState::styleEx, false); }
    HRESULT get_WindowStyleEx(LONG* v) override { return Get(v, &WindowState::styleEx); }
    HRESULT put_AutoShow(LONG v) override { return Put(v, &WindowState::autoShow, false); }
    HRESULT get_AutoShow(LONG* v) override { return Get(v, &WindowState::autoShow); }
    HRESULT put_WindowState(LONG v) override { return Put(v, &WindowState::windowState); }
    HRESULT get_WindowState(LONG* v) override { return Get(v, &WindowState::windowState); }
    // Palettes play no part for the picture formats taken, so the request is accepted and dropped.
    HRESULT put_BackgroundPalette(LONG) override { return S_OK; }
    HRESULT get_BackgroundPalette(LONG* v) override
    {
        CheckPointer(v, E_POINTER);
        *v = OAFALSE;
        return S_OK;
    }
    HRESULT put_Visible(LONG v) override
    {
        {
            CAutoLock lock(&m_r->m_stateLock);
            // Any non-zero value is stored as OATRUE, which is -1, so a caller passing 1 reads
            // back -1.
            m_r->m_wnd.visible = v ? OATRUE : OAFALSE;
        }
        KobuVideoPresenter* presenter = KobuGetVideoPresenter();
        // Hiding takes the presenter off the owner window. There may be no presenter or no owner
        // yet, and then there is nothing to detach.
        if (!v && presenter && m_r->m_wnd.owner)
            presenter->Detach(reinterpret_cast<HWND>(m_r->m_wnd.owner));
        m_r->Present();
        return S_OK;
    }
    HRESULT get_Visible(LONG* v) override { return Get(v, &WindowState::visible); }
    HRESULT put_Left(LONG v) override { return Put(v, &WindowState::left); }
    HRESULT get_Left(LONG* v) override { return Get(v, &WindowState::left); }
    HRESULT put_Width(LONG v) override { return Put(v, &WindowState::width); }
    HRESULT get_Width(LONG* v) override { return Get(v, &WindowState::width); }
    HRESULT put_Top(LONG v) override { return Put(v, &WindowState::top); }
    HRESULT get_Top(LONG* v) override { return Get(v, &WindowState::top); }
    HRESULT put_Height(LONG v) override { return Put(v, &WindowState::height); }
    HRESULT get_Height(LONG* v) override { return Get(v, &WindowState::height); }
    HRESULT put_Owner(OAHWND owner) override
    {
        OAHWND old = 0;
        {
            CAutoLock lock(&m_r->m_stateLock);
            // The old owner has to be saved before it is overwritten, as it is needed below to
            // detach from that window.
            old = m_r->m_wnd.owner;
            m_r->m_wnd.owner = owner;
        }
        KobuVideoPresenter* presenter = KobuGetVideoPresenter();
        // Setting the same owner again must not detach, or the picture would be taken off the
        // window it is about to be drawn in.
        if (old && old != owner && presenter)
            presenter->Detach(reinterpret_cast<HWND>(old));
        m_r->Present();
        return S_OK;
    }
    HRESULT get_Owner(OAHWND* v) override { return Get(v, &WindowState::owner); }
    HRESULT put_MessageDrain(OAHWND v) override { return Put(v, &WindowState::drain, false); }
    HRESULT get_MessageDrain(OAHWND* v) override { return Get(v, &WindowState::drain); }
    HRESULT get_BorderColor(LONG* v) override { return Get(v, &WindowState::borderColor); }
    HRESULT put_BorderColor(LONG v) override { return Put(v, &WindowState::borderColor); }
    HRESULT get_FullScreenMode(LONG* v) override { return Get(v, &WindowState::fullScreen); }
    // Turning full screen off succeeds because it is never turned on here; turning it on is
    // refused and leaves the stored value alone.
    HRESULT put_FullScreenMode(LONG v) override { return v ? E_NOTIMPL : S_OK; }
    HRESULT SetWindowForeground(LONG) override { return S_OK; }
    HRESULT NotifyOwnerMessage(OAHWND, LONG message, LONG_PTR, LONG_PTR) override
    {
        // The owner passes its messages on, and these four are the ones after which the picture
        // may be uncovered, moved or resized. Others are accepted without effect.
        if (message == WM_PAINT || message == WM_MOVE || message == WM_SIZE || message == WM_SHOWWINDOW)
            m_r->Present();
        return S_OK;
    }
    HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override
    {
        // Zero is allowed for either size; only negative ones are refused, before anything is
        // stored.
        if (width < 0 || height < 0)
            return E_INVALIDARG;
        {
            // All four values change under one lock and lead to one redraw, where four separate
            // put calls would draw the steps in between.
            CAutoLock lock(&m_r->m_stateLock);
            m_r->m_wnd.left = left;
            m_r->m_wnd.top = top;
            m_r->m_wnd.width = width;
            m_r->m_wnd.height = height;
        }
        m_r->Present();
        return S_OK;
    }
    HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        if (!left || !top || !width || !height)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        *left = m_r->m_wnd.left;
        *top = m_r->m_wnd.top;
        *width = m_r->m_wnd.width;
        *height = m_r->m_wnd.height;
        return S_OK;
    }
    // The limits depend on the picture and not on the window, so the windowless calculation serves
    // here too: an eighth and four times the native size.
    HRESULT GetMinIdealImageSize(LONG* w, LONG* h) override { return m_r->m_pWindowless9->GetMinIdealVideoSize(w, h); }
    HRESULT GetMaxIdealImageSize(LONG* w, LONG* h) override { return m_r->m_pWindowless9->GetMaxIdealVideoSize(w, h); }
    HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override
    {
        // No separate restored position is kept, so this is the current one, even when the window
        // state says minimised or maximised.
        return GetWindowPosition(left, top, width, height);
    }
    HRESULT HideCursor(LONG hide) override { return Put(hide, &WindowState::cursorHidden, false); }
    HRESULT IsCursorHidden(LONG* hidden) override { return Get(hidden, &WindowState::cursorHidden); }
};

class CKobuVideoRenderer::BasicVideo : public IBasicVideo {
    KOBU_TEAROFF(BasicVideo)
    RECT Source()
    {
        // While the default is in force the rectangle is taken from the current layout, so it
        // follows a change of picture size by itself.
        return m_r->m_wnd.defaultSource ? RECT{0, 0, m_r->m_layout.width, m_r->m_layout.height} : m_r->m_wnd.source;
    }
    RECT Destination()
    {
        // Starts at 0, 0 and not at the window's left and top, because the destination is relative
        // to the renderer window.
        return m_r->m_wnd.defaultDestination ? RECT{0, 0, m_r->m_wnd.width, m_r->m_wnd.height} : m_r->m_wnd.destination;
    }
    HRESULT SetRect(bool source, LONG left, LONG top, LONG width, LONG height)
    {
        // Both rectangles need a real area; an empty one can't be used to return to the default,
        // which has its own methods.
        if (width <= 0 || height <= 0)
            return E_INVALIDARG;
        {
            CAutoLock lock(&m_r->m_stateLock);
            // Turns position and size into edges: 10, 20, 100, 50 becomes {10, 20, 110, 70}.
            const RECT r{left, top, left + width, top + height};
            if (source) {
                // The source must lie within the picture. With a width of 640, left 600 and width
                // 100 end at 700 and are refused. A destination has no such limit and may reach
                // beyond the window.
                if (left < 0 || top < 0 || r.right > m_r->m_layout.width || r.bottom > m_r->m_layout.height)
                    return E_INVALIDARG;
                m_r->m_wnd.source = r;
                // From here on the stored rectangle counts, and it no longer follows the picture's
                // size.
                m_r->m_wnd.defaultSource = false;
            } else {
                m_r->m_wnd.destination = r;
                m_r->m_wnd.defaultDestination = false;
            }
        }
        m_r->Present();
        return S_OK;
    }
    HRESULT GetRect(bool source, LONG* left, LONG* top, LONG* width, LONG* height)
    {
        if (!left || !top || !width || !height)
            return E_POINTER;
        CAutoLock lock(&m_r->m_stateLock);
        // Taken under the lock as one copy, so the four values handed out belong to the same
        // rectangle.
        const RECT r = source ? Source() : Destination();
        *left = r.left;
        *top = r.top;
        *width = Width(r);
        *height = Height(r);
        return S_OK;
    }
    HRESULT Field(bool source, int which, LONG value)
    {
        LONG l, t, w, h;
        // Changes one value by reading all four, replacing one (0 left, 1 top, 2 width, 3 height)
        // and setting them again, so SetRect's checks apply to the result. With the whole of a 640
        // by 480 picture as source, left 100 would end at 740 and fails; the width has to be
        // reduced first. Success also ends the default.
        GetRect(source, &l, &t, &w, &h);
        (which == 0 ? l : which == 1 ? t : which == 2 ? w : h) = value;
        return SetRect(source, l, t, w, h);
    }
    HRESULT ReadField(bool source, int which, LONG* value)
    {
        CheckPointer(value, E_POINTER);
        // Same order as in Field: left, top, width, height.
        LONG r[4];
        GetRect(source, &r[0], &r[1], &r[2], &r[3]);
        *value = r[which];
        return S_OK;
    }

    HRESULT get_AvgTimePerFrame(REFTIME* t) override
    {
        CheckPointer(t, E_POINTER);
        // The frame time comes from the connection's format, so it needs a connected pin. It is
        // kept in 100-nanosecond units: 400000 gives 0.04 seconds.
        if (!m_r->m_pInputPin || !m_r->m_pInputPin->IsConnected())
            return VFW_E_NOT_CONNECTED;
        *t = double(m_r->m_frameTime) / UNITS;
        return S_OK;
    }
    HRESULT get_BitRate(LONG* v) override
    {
        CheckPointer(v, E_POINTER);
        if (!m_r->m_pInputPin || !m_r->m_pInputPin->IsConnected())
            return VFW_E_NOT_CONNECTED;
        // The cast also serves VIDEOINFOHEADER2, whose first members, up to and including the bit
        // rate, are laid out the same. Without a format block the rate is 0.
        const CMediaType& mt = m_r->m_pInputPin->CurrentMediaType();
        *v = mt.Format() ? LONG(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->dwBitRate) : 0;
        return S_OK;
    }
    HRESULT get_BitErrorRate(LONG* v) override
    {
        CheckPointer(v, E_POINTER);
        *v = 0;
        return S_OK;
    }
    HRESULT get_VideoWidth(LONG* v) override { return m_r->NativeSize(v, nullptr, nullptr, nullptr); }
    HRESULT get_VideoHeight(LONG* v) override { return m_r->NativeSize(nullptr, v, nullptr, nullptr); }
    HRESULT put_SourceLeft(LONG v) override { return Field(true, 0, v); }
    HRESULT get_SourceLeft(LONG* v) override { return ReadField(true, 0, v); }
    HRESULT put_SourceWidth(LONG v) override { return Field(true, 2, v); }
    HRESULT get_SourceWidth(LONG* v) override { return ReadField(true, 2, v); }
    HRESULT put_SourceTop(LONG v) override { return Field(true, 1, v); }
    HRESULT get_SourceTop(LONG* v) override { return ReadField(true, 1, v); }
    HRESULT put_SourceHeight(LONG v) override { return Field(true, 3, v); }
    HRESULT get_SourceHeight(LONG* v) override { return ReadField(true, 3, v); }
    HRESULT put_DestinationLeft(LONG v) override { return Field(false, 0, v); }
    HRESULT get_DestinationLeft(LONG* v) override { return ReadField(false, 0, v); }
    HRESULT put_DestinationWidth(LONG v) override { return Field(false, 2, v); }
    HRESULT get_DestinationWidth(LONG* v) override { return ReadField(false, 2, v); }
    HRESULT put_DestinationTop(LONG v) override { return Field(false, 1, v); }
    HRESULT get_DestinationTop(LONG* v) override { return ReadField(false, 1, v); }
    HRESULT put_DestinationHeight(LONG v) override { return Field(false, 3, v); }
    HRESULT get_DestinationHeight(LONG* v) override { return ReadField(false, 3, v); }
    HRESULT SetSourcePosition(LONG l, LONG t, LONG w, LONG h) override { return SetRect(true, l, t, w, h); }
    HRESULT GetSourcePosition(LONG* l, LONG* t, LONG* w, LONG* h) override { return GetRect(true, l, t, w, h); }
    HRESULT SetDefaultSourcePosition() override
    {
        // The stored rectangle stays but is ignored until SetRect replaces it and clears the flag.
        m_r->m_wnd.defaultSource = true;
        m_r->Present();
        return S_OK;
    }
    HRESULT SetDestinationPosition(LONG l, LONG t, LONG w, LONG h) override { return SetRect(false, l, t, w, h); }
    HRESULT GetDestinationPosition(LONG* l, LONG* t, LONG* w, LONG* h) override { return GetRect(false, l, t, w, h); }
    HRESULT SetDefaultDestinationPosition() override
    {
        m_r->m_wnd.defaultDestination = true;
        m_r->Present();
        return S_OK;
    }
    HRESULT GetVideoSize(LONG* w, LONG* h) override
    {
        if (!w || !h)
            return E_POINTER;
        return m_r->NativeSize(w, h, nullptr, nullptr);
    }
    // The formats the renderer takes carry no palette, so there are no entries to return.
    HRESULT GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return VFW_E_NO_PALETTE_AVAILABLE; }
    HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override
    {
        CheckPointer(pBufferSize, E_POINTER);
        BYTE* dib = nullptr;
        // The image is made even when the caller asks just for the size, since the size is read
        // from its header.
        HRESULT hr = m_r->CurrentImage(nullptr, &dib, nullptr, nullptr, true);
        if (FAILED(hr))
            return hr;
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
        // Header plus pixels: 640 by 480 at 32 bits is 40 + 1228800 = 1228840 bytes.
        const LONG size = LONG(sizeof(BITMAPINFOHEADER) + header->biSizeImage);
        // A null buffer asks for the size, so a caller calls twice: first for the size, then with
        // a buffer that large.
        if (!pDIBImage) {
            *pBufferSize = size;
        } else if (*pBufferSize < size) {
            // Nothing is copied when the buffer is too small, and the caller's size is left as it
            // was.
            hr = E_OUTOFMEMORY;
        } else {
            std::memcpy(pDIBImage, dib, size_t(size));
            *pBufferSize = size;
        }
        // Reached from all three branches, so the temporary image is freed whether or not it was
        // copied.
        CoTaskMemFree(dib);
        return hr;
    }
    // S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED is true for both
    // answers.
    HRESULT IsUsingDefaultSource() override { return m_r->m_wnd.defaultSource ? S_OK : S_FALSE; }
    HRESULT IsUsingDefaultDestination() override { return m_r->m_wnd.defaultDestination ? S_OK : S_FALSE; }
};
