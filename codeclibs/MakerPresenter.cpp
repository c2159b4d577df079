/*
 * Hands the renderer pictures turned upright, along with the shape to show them in. PreparePicture
 * gets the angle from Rotation(), which follows the connections upstream from the renderer's pin
 * until a filter declares one, and Rotate then writes the turned copy into m_picture. The angle
 * found is kept until SetRendererPin is called again. The public methods that touch this state
 * take m_lock, and Rotation() relies on its caller holding it.
 */
#include "MakerPresenter.h"

#include "com/Com.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Asks a filter's property bag for the rotation, then the filters upstream of its inputs.
int FindRotation(IBaseFilter* filter, int depth)
{
    // The depth limit ends the recursion even if the connections form a loop. -1 means nothing was
    // declared, as distinct from a declared 0, which ends the search.
    if (!filter || depth > 16)
        return -1;
    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&bag))) && bag) {
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(bag->Read("ROTATION", &v, nullptr)) && v.vt == VT_BSTR) {
            // The text is copied out before VariantClear frees the string.
            const std::string text = KobuUtf8FromBstr(v.bstrVal);
            VariantClear(&v);
            return ParseRotation(text.c_str());
        }
        VariantClear(&v);
    }
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return -1;
    CComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        CComPtr<IPin> upstream;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&upstream))) {
            // QueryPinInfo returns the filter with a reference added, so it is released on both
            // the found and the not found path.
            PIN_INFO info{};
            if (SUCCEEDED(upstream->QueryPinInfo(&info)) && info.pFilter) {
                const int r = FindRotation(info.pFilter, depth + 1);
                info.pFilter->Release();
                if (r >= 0)
                    return r;
            }
        }
        pin.Release();
    }
    return -1;
}

} // namespace

int ParseRotation(const char* text)
{
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text)
        return 0;
    // The remainder of a negative number is negative in C++, hence the second step: -90 becomes
    // 270.
    const long r = ((value % 360) + 360) % 360;
    // Rounds to the nearest quarter turn: 100 gives 145 / 90 = 1, so 90; 350 gives 395 / 90 = 4,
    // so 360, which the last remainder brings back to 0.
    return int((r + 45) / 90 * 90 % 360);
}

HRESULT CMakerPresenter::Create(REFIID riid, void** ppv)
{
    auto* p = new (std::nothrow) CMakerPresenter();
    if (!p)
        return E_OUTOFMEMORY;
    HRESULT hr = p->QueryInterface(riid, ppv);
    // Gives up the creation reference: after a failed query this destroys the object, otherwise
    // the caller's reference keeps it.
    p->Release();
    return hr;
}

CMakerPresenter::~CMakerPresenter() = default;

HRESULT CMakerPresenter::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMFVideoPresenter || riid == IID_IMFClockStateSink)
        *ppv = static_cast<IMFVideoPresenter*>(this);
    else if (riid == IID_IKobuEvrPicturePresenter)
        *ppv = static_cast<IKobuEvrPicturePresenter*>(this);
    else if (riid == IID_IMakerPresenterSettings)
        *ppv = static_cast<IMakerPresenterSettings*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT CMakerPresenter::GetCurrentMediaType(IMFVideoMediaType** ppMediaType)
{
    if (!ppMediaType)
        return E_POINTER;
    *ppMediaType = nullptr;
    return E_NOTIMPL;
}

HRESULT CMakerPresenter::SetRendererPin(IPin* pPin)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pPin = pPin;
    m_resolved = false;
    return S_OK;
}

// Must be called with m_lock held; the mutex is not recursive, so it cannot be taken again here.
int CMakerPresenter::Rotation()
{
    if (m_resolved || !m_pPin)
        return m_rotation;
    CComPtr<IPin> upstream;
    // Not connected yet: asked again with the next picture.
    if (FAILED(m_pPin->ConnectedTo(&upstream)) || !upstream)
        return m_rotation;
    PIN_INFO info{};
    int r = -1;
    if (SUCCEEDED(upstream->QueryPinInfo(&info)) && info.pFilter) {
        r = FindRotation(info.pFilter, 0);
        info.pFilter->Release();
    }
    m_rotation = r > 0 ? r : 0;
    // Set even when nothing was found, so that the graph is not searched again for each picture.
    m_resolved = true;
    return m_rotation;
}

HRESULT CMakerPresenter::GetRotation(int* degrees)
{
    if (!degrees)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *degrees = Rotation();
    return S_OK;
}

HRESULT CMakerPresenter::SetForcedAspect(int x, int y)
{
    // Both zero returns to the stream's aspect; a single zero, such as 16:0, is refused.
    if (x < 0 || y < 0 || (x == 0) != (y == 0))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    m_aspectX = x;
    m_aspectY = y;
    return S_OK;
}

void CMakerPresenter::Rotate(const BYTE* src, LONG width, LONG height, LONG stride, int degrees, std::vector<BYTE>* dst)
{
    const bool turned = degrees == 90 || degrees == 270;
    const LONG outWidth = turned ? height : width;
    const LONG outHeight = turned ? width : height;
    dst->resize(size_t(outWidth) * size_t(outHeight) * 4);
    auto* out = reinterpret_cast<uint32_t*>(dst->data());
    for (LONG y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(src + size_t(y) * size_t(stride));
        for (LONG x = 0; x < width; ++x) {
            LONG ox = x, oy = y;
            switch (degrees) {
            // At 90 degrees the bottom left pixel becomes the top left: in a 3 x 2 picture, (0, 1)
            // goes to (0, 0) and (0, 0) to (1, 0).
            case 90: ox = height - 1 - y; oy = x; break;
            case 180: ox = width - 1 - x; oy = height - 1 - y; break;
            case 270: ox = y; oy = width - 1 - x; break;
            default: break;
            }
            out[size_t(oy) * size_t(outWidth) + size_t(ox)] = row[x];
        }
    }
}

HRESULT CMakerPresenter::PreparePicture(const KobuVideoPicture& in, LONG arX, LONG arY, KobuVideoPicture* out,
                                        SIZE* displayAspect)
{
    if (!out || !in.bits || in.width <= 0 || in.height <= 0)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    const int degrees = Rotation();
    Rotate(in.bits, in.width, in.height, in.stride, degrees, &m_picture);
    const bool turned = degrees == 90 || degrees == 270;
    *out = in;
    // The bits belong to the presenter and hold only until the next call, which overwrites or
    // reallocates them.
    out->bits = m_picture.data();
    out->width = turned ? in.height : in.width;
    out->height = turned ? in.width : in.height;
    out->stride = out->width * 4;
    if (displayAspect) {
        // The video's shape before turning: forced, else the stream's.
        LONG x = m_aspectX > 0 ? m_aspectX : (arX > 0 ? arX : in.width);
        LONG y = m_aspectY > 0 ? m_aspectY : (arY > 0 ? arY : in.height);
        // A quarter turn swaps the sides: 16:9 is shown as 9:16.
        displayAspect->cx = turned ? y : x;
        displayAspect->cy = turned ? x : y;
    }
    return S_OK;
}
