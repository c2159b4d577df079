#pragma once
// What the playback graphs do alike with their two renderers (the picture's and the panel's): make
// one of a RendererKind, put it into its mode for the video or the panel window, hand a windowed
// one its owner, set its aspect mode, drop its controls; fit the picture (letterboxed) and the panel
// into their areas; grab the picture on screen. The controls live in the CGraphHolder fields.

#include "core/graph/GraphHolder.h"
#include "core/graph/RendererSetup.h"

#include <string>

// madVR, which the MP4/MOV player asks for with rotated clips; not part of this platform.
constexpr int32_t RendererMadVr = 6;

inline bool IsWindowedRenderer(int32_t kind) { return kind == RendererVmr7Windowed || kind == RendererVmr9Windowed; }
inline bool IsVmr7Renderer(int32_t kind) { return kind == RendererVmr7Windowless || kind == RendererVmr7Windowed; }
// A renderer that shows the picture in a window of its own, set up once it is connected.
inline bool TakesOwnWindow(int32_t kind) { return IsWindowedRenderer(kind) || kind == RendererMadVr; }

// Creates the renderer of the kind (VMR-9 for unknown kinds) and adds it to the graph.
HRESULT CreateRendererOfKind(IGraphBuilder* graph, int32_t kind, IBaseFilter** renderer);
// Puts a new renderer into the mode of its kind for the video (panel false) or the panel window.
HRESULT ConfigureRendererOfKind(CGraphHolder& holder, int32_t kind, IBaseFilter* renderer, bool panel);
// A windowed renderer's IVideoWindow, owned by owner and sized to its client area, and its
// IBasicVideo. On failure *error names the step ("Could not get IVideoWindow", with "meta " before
// "IVideoWindow"/"IBasicVideo" for the panel).
HRESULT SetUpWindowedRenderer(CGraphHolder& holder, IBaseFilter* renderer, bool panel, HWND owner, std::string* error);
// The aspect-ratio mode (0 stretch, 1 letterbox) of a renderer of the kind.
HRESULT SetRendererAspectMode(CGraphHolder& holder, int32_t kind, IBaseFilter* renderer, bool panel, DWORD mode);
// Disconnects the renderer fed through rendererIn and takes it out of the graph; *peer receives the
// pin that fed it and rendererIn is released. On failure *error names the step.
HRESULT TakeOutRenderer(IGraphBuilder* graph, CComPtr<IPin>& rendererIn, IBaseFilter* renderer, IPin** peer,
                        std::string* error);
// Makes the maker's decoder of the class id anew in place of the one in the graph (a QuickSync
// decoder cannot follow a renderer change): the old one is disconnected, removed and released, the
// new one added under name and fed from the pin that fed the old; decoderOut is its output pin.
HRESULT RecreateMakerDecoder(IGraphBuilder* graph, REFCLSID clsid, const char* name, CComPtr<IBaseFilter>& decoder,
                             CComPtr<IPin>& decoderOut, std::string* error);
// Hands a windowed renderer's window back to the area and releases the controls of one area.
void ReleaseRendererControls(CGraphHolder& holder, bool panel);

// A picture w × h letter- or pillar-boxed into the rectangle (whose top-left is taken as 0, 0).
void LetterboxRect(RECT& r, LONG w, LONG h);
// Makes a windowed renderer's window visible in place of the area window it stands for.
void ShowRendererWindow(IVideoWindow* window, HWND area);
// Places the panel renderer's picture: windowless renderers take the rectangles as they are, a
// windowed one keeps the panel's shape and moves down by the offset. destination is adjusted.
HRESULT SetPanelRendererRect(CGraphHolder& holder, const RECT& source, RECT& destination, int32_t offset);
// Moves the picture of the video renderer to destination.
HRESULT SetVideoRendererRect(CGraphHolder& holder, const RECT& source, const RECT& destination);
// The picture on screen; an EVR in letterbox mode grabs the picture alone (fitted into the video
// rectangle for the grab) unless fit is false.
HRESULT GrabRendererImage(CGraphHolder& holder, const RECT& videoDestination, const RECT& videoSource,
                          BITMAPINFOHEADER* header, BYTE** image, bool fit = true);
