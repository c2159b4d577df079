/*
 * Declares abstract COM interfaces and the plain values passed through them; no behaviour lives
 * here. A caller asks a renderer for one of them by the interface ID that follows each
 * declaration, and then works through the returned pointer, which it must release. Method order
 * fixes the slot each call uses, so implementers and callers have to be built against the same
 * declaration. The interfaces with a 9 in their names have close twins without it, but the twins
 * carry other IDs and are never interchangeable by cast.
 */
#pragma once
// The control interfaces of the video and audio renderers: the mixing renderers' configuration,
// windowless, aspect-ratio and deinterlace controls, the enhanced renderer's display control reached
// through IMFGetService, and the windowed renderers' IVideoWindow and IBasicVideo.

#include "dshow/base/Interfaces.h"

// Each mode is a single bit, but SetRenderingMode expects one of them, not a combination. The mode
// decides which controls are useful: the windowless interfaces below belong to
// VMR9Mode_Windowless. It has to be chosen before the renderer's pins are connected.
enum VMR9Mode { VMR9Mode_Windowed = 0x1, VMR9Mode_Windowless = 0x2, VMR9Mode_Renderless = 0x4 };
// Same numbers as VMR9Mode, so the DWORD handed to either SetRenderingMode has the same meaning.
enum VMRMode { VMRMode_Windowed = 0x1, VMRMode_Windowless = 0x2, VMRMode_Renderless = 0x4 };
// A plain choice, not flags: 1 keeps the picture's shape and fills the rest of the target with the
// border colour, 0 stretches the picture to the target.
enum VMR9AspectRatioMode { VMR9ARMode_None = 0, VMR9ARMode_LetterBox = 1 };
enum VMR_ASPECT_RATIO_MODE { VMR_ARMODE_NONE = 0, VMR_ARMODE_LETTER_BOX = 1 };
// Unlike the two enums above, these are flags that can be joined: PreservePicture with
// PreservePixel gives 0x3. They go to IMFVideoDisplayControl only, even though 0 and 1 look the
// same as the mixing renderers' values.
enum MFVideoAspectRatioMode {
    MFVideoARMode_None = 0,
    MFVideoARMode_PreservePicture = 0x1,
    MFVideoARMode_PreservePixel = 0x2,
    MFVideoARMode_NonLinearStretch = 0x4,
};

// Edges as fractions of the picture from 0.0 to 1.0, independent of its size. With a 640 pixel
// wide video, left 0.25 and right 0.75 select columns 160 to 480.
struct MFVideoNormalizedRect {
    float left;
    float top;
    float right;
    float bottom;
};

// Only pointers to these types are used below, so the names are enough here. Code that fills or
// reads one of the structures needs its full definition.
struct IVMRImageCompositor9;
struct IVMRImageCompositor;
struct VMR9VideoDesc;
struct VMR9DeinterlaceCaps;
struct VMRVideoDesc;
struct VMRDeinterlaceCaps;

// Set-up of the renderer before it is connected. Asking for a number of streams also brings in the
// mixer, so it matters even when that number is 1.
struct IVMRFilterConfig9 : IUnknown {
    virtual HRESULT SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;
    // Takes one VMR9Mode value, widened to DWORD; the getter returns it in the same form.
    virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* pMode) = 0;
};
// The ID is what QueryInterface compares, so altering any part of it makes the interface
// unreachable even though everything still compiles.
KOBU_INTERFACE_ID(IVMRFilterConfig9, 0x5A804648, 0x4F66, 0x4867, 0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8);

// Method for method the same as IVMRFilterConfig9, apart from the compositor type. Code that
// supports both renderers has to query for each ID and keep separate pointers.
struct IVMRFilterConfig : IUnknown {
    virtual HRESULT SetImageCompositor(IVMRImageCompositor* lpVMRImgCompositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;
    virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* pMode) = 0;
};
KOBU_INTERFACE_ID(IVMRFilterConfig, 0x9E5530C5, 0x7034, 0x48B4, 0xBB, 0x46, 0x0B, 0x8A, 0x6E, 0xFC, 0x8E, 0x36);

// GetCurrentImage hands out a packed DIB (BITMAPINFOHEADER then the pixels) in task memory.
struct IVMRWindowlessControl9 : IUnknown {
    // The aspect ratio is reported apart from the pixel size because pixels need not be square: a
    // 720 by 576 picture may come with 16 by 9, and a layout based on 720:576 would then look
    // squeezed.
    virtual HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
    // Both rectangles are in pixels: the source within the native video, the destination within
    // the client area of the clipping window. This differs from IMFVideoDisplayControl, whose
    // source is given in fractions.
    virtual HRESULT SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) = 0;
    virtual HRESULT GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD AspectRatioMode) = 0;
    // The window belongs to the application; the renderer draws into it but does not create or
    // destroy it. It has to be set before video can be shown.
    virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;
    // For the application's paint handling: in windowless mode the renderer has no window of its
    // own to receive paint messages, so a covered or paused picture returns only when this is
    // called.
    virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;
    // Likewise forwarded by the application when the display mode changes.
    virtual HRESULT DisplayModeChanged() = 0;
    // No length is returned, so the reader works it out from the header. A 320 by 240 picture at
    // 32 bits without a palette takes 40 + 320 * 240 * 4 = 307240 bytes. The caller frees the
    // block with CoTaskMemFree.
    virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;
    // COLORREF holds red in its lowest byte: pure red is 0x000000FF and pure blue 0x00FF0000.
    virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
    virtual HRESULT GetBorderColor(COLORREF* lpClr) = 0;
};
KOBU_INTERFACE_ID(IVMRWindowlessControl9, 0x8F537D09, 0xF85E, 0x4414, 0xB2, 0x3B, 0x50, 0x2E, 0x54, 0xC7, 0x99, 0x27);

// Matches IVMRWindowlessControl9 up to GetBorderColor, then adds the colour key pair, so code
// shared between the two must leave the key out.
struct IVMRWindowlessControl : IUnknown {
    virtual HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;
    virtual HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
    virtual HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
    virtual HRESULT SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) = 0;
    virtual HRESULT GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD AspectRatioMode) = 0;
    virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;
    virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;
    virtual HRESULT DisplayModeChanged() = 0;
    virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;
    virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
    virtual HRESULT GetBorderColor(COLORREF* lpClr) = 0;
    // The key is the colour that an overlay surface shows through; it has no counterpart in the 9
    // interface.
    virtual HRESULT SetColorKey(COLORREF Clr) = 0;
    virtual HRESULT GetColorKey(COLORREF* lpClr) = 0;
};
KOBU_INTERFACE_ID(IVMRWindowlessControl, 0x0EB1088C, 0x4DCD, 0x46F0, 0x87, 0x8F, 0x39, 0xDA, 0xE8, 0x6A, 0x51, 0xB7);

// Offers the same two calls that IVMRWindowlessControl9 contains, for code that has no windowless
// control to ask. Values are those of VMR9AspectRatioMode.
struct IVMRAspectRatioControl9 : IUnknown {
    virtual HRESULT GetAspectRatioMode(DWORD* lpdwARMode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD dwARMode) = 0;
};
KOBU_INTERFACE_ID(IVMRAspectRatioControl9, 0x00D96C29, 0xBBDE, 0x4EFC, 0x99, 0x01, 0xBB, 0x50, 0x36, 0x39, 0x21, 0x46);

struct IVMRAspectRatioControl : IUnknown {
    virtual HRESULT GetAspectRatioMode(DWORD* lpdwARMode) = 0;
    virtual HRESULT SetAspectRatioMode(DWORD dwARMode) = 0;
};
KOBU_INTERFACE_ID(IVMRAspectRatioControl, 0xEDE80B5C, 0xBAD6, 0x4623, 0xB5, 0x37, 0x65, 0x58, 0x6C, 0x9F, 0x8D, 0xFD);

struct IVMRDeinterlaceControl9 : IUnknown {
    // Usually called twice: first with a null mode array to learn the count, then with an array of
    // that many GUIDs. The same description must go to both calls, since the modes depend on the
    // format.
    virtual HRESULT GetNumberOfDeinterlaceModes(VMR9VideoDesc* lpVideoDescription, DWORD* lpdwNumDeinterlaceModes,
                                                GUID* lpDeinterlaceModes) = 0;
    virtual HRESULT GetDeinterlaceModeCaps(GUID* lpDeinterlaceMode, VMR9VideoDesc* lpVideoDescription,
                                           VMR9DeinterlaceCaps* lpDeinterlaceCaps) = 0;
    // The mode asked for on this stream. What the renderer really uses may differ and is read with
    // GetActualDeinterlaceMode.
    virtual HRESULT GetDeinterlaceMode(DWORD dwStreamID, GUID* lpDeinterlaceMode) = 0;
    virtual HRESULT SetDeinterlaceMode(DWORD dwStreamID, GUID* lpDeinterlaceMode) = 0;
    virtual HRESULT GetDeinterlacePrefs(DWORD* lpdwDeinterlacePrefs) = 0;
    virtual HRESULT SetDeinterlacePrefs(DWORD dwDeinterlacePrefs) = 0;
    virtual HRESULT GetActualDeinterlaceMode(DWORD dwStreamID, GUID* lpDeinterlaceMode) = 0;
};
KOBU_INTERFACE_ID(IVMRDeinterlaceControl9, 0xA215FB8D, 0x13C2, 0x4F7F, 0x99, 0x3C, 0x00, 0x3D, 0x62, 0x71, 0xA4, 0x59);

// Same calls and order as the 9 interface, but the description and capability structures are
// different types and cannot be shared.
struct IVMRDeinterlaceControl : IUnknown {
    virtual HRESULT GetNumberOfDeinterlaceModes(VMRVideoDesc* lpVideoDescription, DWORD* lpdwNumDeinterlaceModes,
                                                GUID* lpDeinterlaceModes) = 0;
    virtual HRESULT GetDeinterlaceModeCaps(GUID* lpDeinterlaceMode, VMRVideoDesc* lpVideoDescription,
                                           VMRDeinterlaceCaps* lpDeinterlaceCaps) = 0;
    virtual HRESULT GetDeinterlaceMode(DWORD dwStreamID, GUID* lpDeinterlaceMode) = 0;
    virtual HRESULT SetDeinterlaceMode(DWORD dwStreamID, GUID* lpDeinterlaceMode) = 0;
    virtual HRESULT GetDeinterlacePrefs(DWORD* lpdwDeinterlacePrefs) = 0;
    virtual HRESULT SetDeinterlacePrefs(DWORD dwDeinterlacePrefs) = 0;
    virtual HRESULT GetActualDeinterlaceMode(DWORD dwStreamID, GUID* lpDeinterlaceMode) = 0;
};
KOBU_INTERFACE_ID(IVMRDeinterlaceControl, 0xBB057577, 0x0DB8, 0x4E6A, 0x87, 0xA7, 0x1A, 0x8C, 0x9A, 0x50, 0x5A, 0x0F);

#ifndef KOBU_IMFGETSERVICE_DEFINED
#define KOBU_IMFGETSERVICE_DEFINED
// The guard lets another header declare the same interface under the same macro; without it,
// including both would define the type twice. The ID sits inside the guard for the same reason.
struct IMFGetService : IUnknown {
    // Two keys are needed: guidService names the service within the object and riid the interface
    // wanted from it. This is not QueryInterface, so the result may belong to a different object.
    virtual HRESULT GetService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;
};
KOBU_INTERFACE_ID(IMFGetService, 0xFA993888, 0x4383, 0x415A, 0xA9, 0x30, 0xDD, 0x47, 0x2A, 0x8C, 0xF6, 0xF7);
#endif

// GetCurrentImage: the caller sets pBih->biSize; the pixels come in task memory, the time stamp in
// 100 ns.
struct IMFVideoDisplayControl : IUnknown {
    virtual HRESULT GetNativeVideoSize(SIZE* pszVideo, SIZE* pszARVideo) = 0;
    virtual HRESULT GetIdealVideoSize(SIZE* pszMin, SIZE* pszMax) = 0;
    // The source is normalized while the destination is in window pixels, so a resize changes
    // prcDest alone.
    virtual HRESULT SetVideoPosition(const MFVideoNormalizedRect* pnrcSource, const RECT* prcDest) = 0;
    virtual HRESULT GetVideoPosition(MFVideoNormalizedRect* pnrcSource, RECT* prcDest) = 0;
    // Takes a combination of MFVideoAspectRatioMode flags.
    virtual HRESULT SetAspectRatioMode(DWORD dwAspectRatioMode) = 0;
    virtual HRESULT GetAspectRatioMode(DWORD* pdwAspectRatioMode) = 0;
    virtual HRESULT SetVideoWindow(HWND hwndVideo) = 0;
    virtual HRESULT GetVideoWindow(HWND* phwndVideo) = 0;
    virtual HRESULT RepaintVideo() = 0;
    // Unlike the windowless controls, this returns header and pixels separately: pBih is the
    // caller's own structure, and pcbDib gives the byte count of the task memory block, which the
    // caller frees.
    virtual HRESULT GetCurrentImage(BITMAPINFOHEADER* pBih, BYTE** pDib, DWORD* pcbDib, LONGLONG* pTimeStamp) = 0;
    virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
    virtual HRESULT GetBorderColor(COLORREF* pClr) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;
    virtual HRESULT SetFullscreen(BOOL fFullscreen) = 0;
    virtual HRESULT GetFullscreen(BOOL* pfFullscreen) = 0;
};
KOBU_INTERFACE_ID(IMFVideoDisplayControl, 0xA490B1E4, 0xAB84, 0x4D31, 0xA1, 0xB2, 0x18, 0x1E, 0x03, 0xB1, 0x07, 0x7A);

// Derives straight from IUnknown and uses plain char strings, so a call goes directly to its
// method, not through IDispatch. LONG parameters that stand for yes or no use OATRUE (-1) and
// OAFALSE (0), so test them against zero, not against 1.
struct IVideoWindow : IUnknown {
    virtual HRESULT put_Caption(LPCSTR strCaption) = 0;
    virtual HRESULT get_Caption(LPSTR* strCaption) = 0;
    virtual HRESULT put_WindowStyle(LONG WindowStyle) = 0;
    virtual HRESULT get_WindowStyle(LONG* WindowStyle) = 0;
    virtual HRESULT put_WindowStyleEx(LONG WindowStyleEx) = 0;
    virtual HRESULT get_WindowStyleEx(LONG* WindowStyleEx) = 0;
    virtual HRESULT put_AutoShow(LONG AutoShow) = 0;
    virtual HRESULT get_AutoShow(LONG* AutoShow) = 0;
    virtual HRESULT put_WindowState(LONG WindowState) = 0;
    virtual HRESULT get_WindowState(LONG* WindowState) = 0;
    virtual HRESULT put_BackgroundPalette(LONG BackgroundPalette) = 0;
    virtual HRESULT get_BackgroundPalette(LONG* pBackgroundPalette) = 0;
    virtual HRESULT put_Visible(LONG Visible) = 0;
    virtual HRESULT get_Visible(LONG* pVisible) = 0;
    virtual HRESULT put_Left(LONG Left) = 0;
    virtual HRESULT get_Left(LONG* pLeft) = 0;
    virtual HRESULT put_Width(LONG Width) = 0;
    virtual HRESULT get_Width(LONG* pWidth) = 0;
    virtual HRESULT put_Top(LONG Top) = 0;
    virtual HRESULT get_Top(LONG* pTop) = 0;
    virtual HRESULT put_Height(LONG Height) = 0;
    virtual HRESULT get_Height(LONG* pHeight) = 0;
    // OAHWND is an integer type holding a window handle, hence the casts at callers. Once owned,
    // the video window is positioned in the owner's client area. Reset the owner to null before
    // the graph is released, or messages may still go to a window that is closing.
    virtual HRESULT put_Owner(OAHWND Owner) = 0;
    virtual HRESULT get_Owner(OAHWND* Owner) = 0;
    // Mouse and keyboard messages of the video window are passed to this window, which lets an
    // application handle clicks on the picture.
    virtual HRESULT put_MessageDrain(OAHWND Drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND* Drain) = 0;
    virtual HRESULT get_BorderColor(LONG* Color) = 0;
    virtual HRESULT put_BorderColor(LONG Color) = 0;
    virtual HRESULT get_FullScreenMode(LONG* FullScreenMode) = 0;
    virtual HRESULT put_FullScreenMode(LONG FullScreenMode) = 0;
    virtual HRESULT SetWindowForeground(LONG Focus) = 0;
    // A child window does not get messages that are sent to top-level windows only, so the owner
    // hands them on here.
    virtual HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) = 0;
    // Takes width and height, not right and bottom: a RECT of 10, 20, 330, 260 becomes 10, 20,
    // 320, 240.
    virtual HRESULT SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    virtual HRESULT GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT HideCursor(LONG HideCursor) = 0;
    virtual HRESULT IsCursorHidden(LONG* CursorHidden) = 0;
};
KOBU_INTERFACE_ID(IVideoWindow, 0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IBasicVideo : IUnknown {
    // In seconds, not 100 ns units: 25 frames a second reads as 0.04.
    virtual HRESULT get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) = 0;
    virtual HRESULT get_BitRate(LONG* pBitRate) = 0;
    virtual HRESULT get_BitErrorRate(LONG* pBitErrorRate) = 0;
    virtual HRESULT get_VideoWidth(LONG* pVideoWidth) = 0;
    virtual HRESULT get_VideoHeight(LONG* pVideoHeight) = 0;
    // Moves the rectangle without changing its width. As the source must stay inside the video,
    // shrink the width before moving right, or set all four values at once with SetSourcePosition.
    virtual HRESULT put_SourceLeft(LONG SourceLeft) = 0;
    virtual HRESULT get_SourceLeft(LONG* pSourceLeft) = 0;
    virtual HRESULT put_SourceWidth(LONG SourceWidth) = 0;
    virtual HRESULT get_SourceWidth(LONG* pSourceWidth) = 0;
    virtual HRESULT put_SourceTop(LONG SourceTop) = 0;
    virtual HRESULT get_SourceTop(LONG* pSourceTop) = 0;
    virtual HRESULT put_SourceHeight(LONG SourceHeight) = 0;
    virtual HRESULT get_SourceHeight(LONG* pSourceHeight) = 0;
    virtual HRESULT put_DestinationLeft(LONG DestinationLeft) = 0;
    virtual HRESULT get_DestinationLeft(LONG* pDestinationLeft) = 0;
    virtual HRESULT put_DestinationWidth(LONG DestinationWidth) = 0;
    virtual HRESULT get_DestinationWidth(LONG* pDestinationWidth) = 0;
    virtual HRESULT put_DestinationTop(LONG DestinationTop) = 0;
    virtual HRESULT get_DestinationTop(LONG* pDestinationTop) = 0;
    virtual HRESULT put_DestinationHeight(LONG DestinationHeight) = 0;
    virtual HRESULT get_DestinationHeight(LONG* pDestinationHeight) = 0;
    virtual HRESULT SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    virtual HRESULT GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT SetDefaultSourcePosition() = 0;
    virtual HRESULT SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    virtual HRESULT GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT SetDefaultDestinationPosition() = 0;
    virtual HRESULT GetVideoSize(LONG* pWidth, LONG* pHeight) = 0;
    virtual HRESULT GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) = 0;
    // The caller owns the buffer: a call with a null pDIBImage gives the size needed, a second one
    // fills it.
    virtual HRESULT GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) = 0;
    // The answer is the return code itself: S_OK for yes, S_FALSE for no. Both pass SUCCEEDED, so
    // compare with S_OK.
    virtual HRESULT IsUsingDefaultSource() = 0;
    virtual HRESULT IsUsingDefaultDestination() = 0;
};
KOBU_INTERFACE_ID(IBasicVideo, 0x56A868B5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

struct IBasicAudio : IUnknown {
    // Hundredths of a decibel from -10000 (silence) to 0 (full): -600 is 6 dB down, about half the
    // amplitude.
    virtual HRESULT put_Volume(LONG lVolume) = 0;
    virtual HRESULT get_Volume(LONG* plVolume) = 0;
    // From -10000 to 10000 with 0 in the middle; a negative value quiets the right channel, a
    // positive one the left.
    virtual HRESULT put_Balance(LONG lBalance) = 0;
    virtual HRESULT get_Balance(LONG* plBalance) = 0;
};
// Differs from the IDs of IVideoWindow and IBasicVideo only in the first group, which ends in B3
// here, B4 and B5 there.
KOBU_INTERFACE_ID(IBasicAudio, 0x56A868B3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
