/*
 * Gives the tear-off classes their common base: a back pointer to the renderer and the three
 * IUnknown methods, all passed on to the renderer's owner. The rectangle helpers serve the checks
 * and size calculations in those classes.
 */
#pragma once
// What the parts of the video renderers' sources share: the tear-off interfaces that answer for
// the renderer (VideoRendererMixing.h, VideoRendererEvr.h, VideoRendererWindowed.h, included by
// VideoRenderer.cpp only) and small rectangle helpers.

#include "com/ObjBase.h"
#include "dshow/renderers/VideoRenderer.h"
#include "win32/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace videorenderer {

inline LONG Width(const RECT& r) { return r.right - r.left; }
inline LONG Height(const RECT& r) { return r.bottom - r.top; }
// Reversed edges count as empty too, and one flat side is enough: {10, 10, 10, 50} is empty.
inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

} // namespace videorenderer

using namespace videorenderer;

// Goes first in the class body and leaves the access public for the methods after it. A tear-off
// has no count of its own and m_r holds no reference, so it must not outlive the renderer.
// QueryInterface on it reaches whatever the owner offers.
#define KOBU_TEAROFF(Class)                                                                              \
public:                                                                                                  \
    explicit Class(CKobuVideoRenderer* r) : m_r(r) {}                                                    \
    virtual ~Class() = default;                                                                          \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return m_r->GetOwner()->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return m_r->GetOwner()->AddRef(); }                                        \
    ULONG Release() override { return m_r->GetOwner()->Release(); }                                     \
                                                                                                         \
private:                                                                                                 \
    CKobuVideoRenderer* m_r;                                                                             \
                                                                                                         \
public:
