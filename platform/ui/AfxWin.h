/*
 * Wraps the platform's windows, menus, device contexts and drawing objects in classes that hold
 * one handle and mostly pass it to the global function of the same name. Handles come in through
 * Attach or a Create call and go out through Detach; drawing objects and menus destroy what they
 * still hold. A window message finds its handler through map entries built by the ON_ macros, and
 * a handler that a class does not redefine ends in Default. Dialog data moves through UpdateData
 * and DoDataExchange, with a CDataExchange carrying the direction. The control classes turn method
 * calls into control messages.
 */
#pragma once
// The class library's windows: geometry classes, drawing objects and device contexts, menus,
// CWnd with message maps, dialogs with data exchange, and the standard controls. The thread
// and application objects are in win32/Profile.h.
//
// A CWnd is tied to its window by subclassing: the window's procedure becomes AfxWndProc, which
// dispatches to the object's message map and passes everything else to the previous procedure
// (Default). Notifications of child controls are offered to the control's own object first
// (reflection: ON_NOTIFY_REFLECT, ON_CONTROL_REFLECT, DrawItem ...).

#include "ui/CommCtrl.h"
#include "ui/DragDrop.h"
#include "ui/Resources.h"
#include "win32/CString.h"
#include "win32/Profile.h"

#include <algorithm>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Geometry

class CSize : public SIZE {
public:
    // Starts at zero, unlike a plain SIZE, whose fields are undefined until set.
    CSize() : SIZE{0, 0} {}
    CSize(int x, int y) : SIZE{x, y} {}
    CSize(SIZE s) : SIZE(s) {}
    // Takes x as the width and y as the height, for distances that arrive as a point.
    CSize(POINT p) : SIZE{p.x, p.y} {}
    bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
    bool operator!=(SIZE s) const { return !(*this == s); }
    CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
    CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
    CSize operator-() const { return CSize(-cx, -cy); }
    void operator+=(SIZE s) { cx += s.cx, cy += s.cy; }
    void operator-=(SIZE s) { cx -= s.cx, cy -= s.cy; }
};

// Adds no data to POINT, so the two have the same layout. CRect::TopLeft and BottomRight rely on
// this.
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
    CPoint(POINT p) : POINT(p) {}
    CPoint(SIZE s) : POINT{s.cx, s.cy} {}
    // Unpacks a mouse message's lParam: x is the low word and y the high word, both signed.
    // 0x0010FFFF gives (-1, 16), as happens on a monitor left of the main one. Explicit, so that a
    // plain integer does not become a point by accident.
    explicit CPoint(LPARAM lp) : POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)} {}
    void Offset(int dx, int dy) { x += dx, y += dy; }
    void Offset(POINT p) { Offset(p.x, p.y); }
    void SetPoint(int X, int Y) { x = X, y = Y; }
    bool operator==(POINT p) const { return x == p.x && y == p.y; }
    bool operator!=(POINT p) const { return !(*this == p); }
    void operator+=(SIZE s) { x += s.cx, y += s.cy; }
    void operator-=(SIZE s) { x -= s.cx, y -= s.cy; }
    void operator+=(POINT p) { x += p.x, y += p.y; }
    void operator-=(POINT p) { x -= p.x, y -= p.y; }
    // Moving a point by a size gives a point again, while point minus point below gives a size.
    CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
    CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
    // The distance between two points: (10, 10) - (3, 4) is the size (7, 6). The result can be
    // negative.
    CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
    CPoint operator-() const { return CPoint(-x, -y); }
};

// Adds no data to RECT. The right and bottom edges lie outside the area, so width is right - left
// with no correction. Nothing keeps the edges in order; call NormalizeRect after building one from
// a mouse drag.
class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // A null pointer gives the zero rectangle. CopyRect has no such test and needs a valid
    // pointer.
    CRect(const RECT* r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
    // From a corner and a size: (5, 5) with 10 by 20 gives the edges 5, 5, 15, 25.
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}
    // Negative when left and right are swapped.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    // Views left and top as a CPoint in place, so writing to the result changes the rectangle. It
    // depends on the field order of RECT, where top follows left and bottom follows right.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
    // Integer division drops the half: edges 0 and 5 give 2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Lets a CRect be passed where the platform takes a RECT pointer, without an address operator.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    // Empty means no area: (5, 5, 5, 9) is empty but not null, since IsRectNull asks for four zero
    // edges.
    BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
    BOOL IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    // The left and top edges count as inside, the right and bottom ones do not. In (0, 0, 10, 10)
    // the point (9, 9) is inside and (10, 10) is not. A rectangle with swapped edges contains no
    // point.
    BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRect(POINT tl, POINT br) { SetRect(tl.x, tl.y, br.x, br.y); }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(LPCRECT r) { *static_cast<RECT*>(this) = *r; }
    BOOL EqualRect(LPCRECT r) const { return ::EqualRect(this, r); }
    // Moves both opposite edges outward, so the width grows by twice x. Negative values shrink the
    // rectangle.
    void InflateRect(int x, int y) { ::InflateRect(this, x, y); }
    void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
    // Takes one amount for each side, and positive values move that side outward. The overload
    // with a rectangle reads its four fields as such amounts, not as positions.
    void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
    void InflateRect(LPCRECT r) { InflateRect(r->left, r->top, r->right, r->bottom); }
    void DeflateRect(int x, int y) { ::InflateRect(this, -x, -y); }
    void DeflateRect(SIZE s) { DeflateRect(s.cx, s.cy); }
    // The counterpart of the four-value InflateRect: positive values move the sides inward.
    // Amounts larger than the rectangle leave its edges swapped.
    void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }
    void DeflateRect(LPCRECT r) { DeflateRect(r->left, r->top, r->right, r->bottom); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    // right is set first, while Width still sees the old left edge. Edges 10 and 30 moved to 50
    // become 50 and 70; with left set first, the width would come out as -20.
    void MoveToX(int x) { right = Width() + x, left = x; }
    void MoveToY(int y) { bottom = Height() + y, top = y; }
    void MoveToXY(int x, int y) { MoveToX(x), MoveToY(y); }
    void MoveToXY(POINT p) { MoveToXY(p.x, p.y); }
    // Swaps edges that are out of order, so width and height are not negative afterwards. Hit
    // tests and intersections expect this.
    void NormalizeRect()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }
    // Returns FALSE and leaves this rectangle empty when the two do not overlap.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
    // Gives the smallest rectangle around both; an empty one is ignored.
    BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }
    // The result must be a rectangle, so b is taken off a just when it covers a completely in one
    // direction. Otherwise the result is a.
    BOOL SubtractRect(LPCRECT a, LPCRECT b) { return ::SubtractRect(this, a, b); }
    bool operator==(const RECT& r) const { return ::EqualRect(this, &r) != 0; }
    bool operator!=(const RECT& r) const { return !(*this == r); }
    void operator+=(POINT p) { OffsetRect(p); }
    void operator-=(POINT p) { OffsetRect(-p.x, -p.y); }
    // The rectangle is both source and target. Without an overlap it becomes empty.
    void operator&=(const RECT& r) { ::IntersectRect(this, this, &r); }
    void operator|=(const RECT& r) { ::UnionRect(this, this, &r); }
    CRect operator+(POINT p) const { CRect r(*this); r.OffsetRect(p); return r; }
    CRect operator-(POINT p) const { CRect r(*this); r.OffsetRect(-p.x, -p.y); return r; }
    CRect operator&(const RECT& o) const { CRect r; ::IntersectRect(&r, this, &o); return r; }
    CRect operator|(const RECT& o) const { CRect r; ::UnionRect(&r, this, &o); return r; }
};

// ---------------------------------------------------------------------------------------------
// Collections of the library

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    // Signed, so that indexes can be compared with it and GetUpperBound can give -1.
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty(); }
    // The last valid index, or -1 for an empty array, so a loop up to and including it does not
    // run.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }
    // A negative size counts as zero. Elements added by growing are value-initialized, so numbers
    // and pointers start as zero. The second parameter is accepted and ignored.
    void SetSize(INT_PTR n, INT_PTR = -1) { m_data.resize(static_cast<size_t>(std::max<INT_PTR>(n, 0))); }
    void RemoveAll() { m_data.clear(); }
    // Checked access: an index outside the array throws std::out_of_range. A negative index turns
    // into a huge unsigned one and is caught too.
    TYPE& GetAt(INT_PTR i) { return m_data.at(static_cast<size_t>(i)); }
    const TYPE& GetAt(INT_PTR i) const { return m_data.at(static_cast<size_t>(i)); }
    void SetAt(INT_PTR i, ARG_TYPE v) { m_data.at(static_cast<size_t>(i)) = v; }
    TYPE& ElementAt(INT_PTR i) { return GetAt(i); }
    // The pointer is good until the array next grows, which may move the elements.
    TYPE* GetData() { return m_data.data(); }
    const TYPE* GetData() const { return m_data.data(); }
    // Grows the array to reach i: writing index 5 of a 2-element array makes the size 6, with
    // elements 2 to 4 value-initialized. The index must not be negative, as this write is
    // unchecked.
    void SetAtGrow(INT_PTR i, ARG_TYPE v)
    {
        if (i >= GetSize())
            SetSize(i + 1);
        m_data[static_cast<size_t>(i)] = v;
    }
    // Returns the index of the new element.
    INT_PTR Add(ARG_TYPE v)
    {
        m_data.push_back(v);
        return GetSize() - 1;
    }
    // Returns the index where the copied elements start, which is the old size. The argument must
    // be another array, as a vector cannot insert from its own range.
    INT_PTR Append(const CArray& o)
    {
        const INT_PTR at = GetSize();
        m_data.insert(m_data.end(), o.m_data.begin(), o.m_data.end());
        return at;
    }
    void Copy(const CArray& o) { m_data = o.m_data; }
    // An index past the end first fills the gap: inserting one element at 4 into 2 elements gives
    // 5, with value-initialized ones at 2 and 3. The index and the count must not be negative.
    void InsertAt(INT_PTR i, ARG_TYPE v, INT_PTR count = 1)
    {
        if (i > GetSize())
            SetSize(i);
        m_data.insert(m_data.begin() + i, static_cast<size_t>(count), v);
    }
    // The range is not checked here; i and i + count must lie within the array.
    void RemoveAt(INT_PTR i, INT_PTR count = 1) { m_data.erase(m_data.begin() + i, m_data.begin() + i + count); }
    TYPE& operator[](INT_PTR i) { return GetAt(i); }
    const TYPE& operator[](INT_PTR i) const { return GetAt(i); }

private:
    std::vector<TYPE> m_data;
};
using CStringArray = CArray<CString, const char*>;
using CPtrArray = CArray<void*, void*>;
using CUIntArray = CArray<UINT, UINT>;
using CDWordArray = CArray<DWORD, DWORD>;
using CWordArray = CArray<WORD, WORD>;
using CByteArray = CArray<BYTE, BYTE>;

// ---------------------------------------------------------------------------------------------
// Drawing objects

class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    // Deletes the handle still held. Call Detach first for a handle that something else owns or
    // still uses, and select an object out of its device context before it goes out of scope.
    ~CGdiObject() override { DeleteObject(); }
    // Copying is barred because two objects with the same handle would both delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const;
    // Takes over the handle, so the destructor will delete it. A null handle is refused, which is
    // how the Create methods report failure. A handle already held is replaced without being
    // deleted; call DeleteObject before making a new one.
    BOOL Attach(HGDIOBJ h)
    {
        if (!h)
            return FALSE;
        m_hObject = h;
        return TRUE;
    }
    // Gives the handle up without deleting it; the caller must now delete it.
    HGDIOBJ Detach() { return std::exchange(m_hObject, nullptr); }
    BOOL DeleteObject()
    {
        if (!m_hObject)
            return FALSE;
        // Detach clears m_hObject before the deletion, so the handle is not deleted twice,
        // whatever the platform answers.
        return ::DeleteObject(Detach());
    }
    int GetObject(int count, LPVOID out) const { return ::GetObject(m_hObject, count, out); }
    // Stock objects belong to the platform, which ignores a request to delete them, so the
    // destructor may treat one like any other handle.
    BOOL CreateStockObject(int index) { return Attach(::GetStockObject(index)); }
    static CGdiObject* FromHandle(HGDIOBJ h);
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot report failure; m_hObject is then null.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN h) { return static_cast<CPen*>(CGdiObject::FromHandle(h)); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    // Makes a solid brush of the system colour as it is now. The brush belongs to this object and
    // does not follow a later change of the colour scheme.
    BOOL CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }
    BOOL CreatePatternBrush(class CBitmap* bitmap);
    BOOL CreateBrushIndirect(const LOGBRUSH* lb) { return Attach(::CreateBrushIndirect(lb)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH h) { return static_cast<CBrush*>(CGdiObject::FromHandle(h)); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONT* lf) { return Attach(::CreateFontIndirect(lf)); }
    // Passes the height on unchanged: by the platform's rule a positive value is the cell height
    // and a negative one the character height, in logical units.
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
                    LPCTSTR face)
    {
        return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                   outPrecision, clipPrecision, quality, pitchAndFamily, face));
    }
    // nPointSize in tenths of a point, for the screen (or the given context).
    BOOL CreatePointFont(int nPointSize, LPCTSTR face, class CDC* pDC = nullptr);
    BOOL CreatePointFontIndirect(const LOGFONT* lf, class CDC* pDC = nullptr);
    // Returns the number of bytes written, zero on failure.
    int GetLogFont(LOGFONT* lf) const { return GetObject(sizeof(LOGFONT), lf); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT h) { return static_cast<CFont*>(CGdiObject::FromHandle(h)); }
};

class CBitmap : public CGdiObject {
public:
    // Loads by resource number; the overload below takes a name. Either way the new handle is
    // owned and deleted by this object.
    BOOL LoadBitmap(UINT id) { return Attach(::LoadBitmap(nullptr, MAKEINTRESOURCE(id))); }
    BOOL LoadBitmap(LPCTSTR name) { return Attach(::LoadBitmap(nullptr, name)); }
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bits, const void* data)
    {
        return Attach(::CreateBitmap(w, h, planes, bits, data));
    }
    BOOL CreateCompatibleBitmap(class CDC* pDC, int w, int h);
    // Fills in the size and format of the bitmap, not its pixels. Returns zero on failure.
    int GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP h) { return static_cast<CBitmap*>(CGdiObject::FromHandle(h)); }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    // Writes into this object's region, which must already exist; a CRgn without a handle cannot
    // receive the result. The second source may be null for RGN_COPY, the first may not.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode)
    {
        return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(a->m_hObject), b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
    }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
    BOOL PtInRegion(POINT p) const { return PtInRegion(p.x, p.y); }
    int GetRgnBox(LPRECT r) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), r); }
    // Changes the existing region in place instead of making a new one, so it too needs a region
    // to start with.
    void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(static_cast<HRGN>(m_hObject), l, t, r, b); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    static CRgn* FromHandle(HRGN h) { return static_cast<CRgn*>(CGdiObject::FromHandle(h)); }
};

// Holds a device context that may or may not be its own. m_bOwned tells which: CreateCompatibleDC
// sets it and the destructor then deletes the context, while a context that just came through
// Attach is left alone.
class CDC : public CObject {
public:
    CDC() = default;
    ~CDC() override
    {
        if (m_hDC && m_bOwned)
            ::DeleteDC(Detach());
    }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    // Attach gives it the same handle as m_hDC and Detach clears it along with that one.
    HDC m_hAttribDC = nullptr;
    bool m_bOwned = false;
    // Set for a context that draws on a printer (print preview and printing).
    BOOL m_bPrinting = FALSE;

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const;
    // Does not touch m_bOwned, so attaching a borrowed context does not make the destructor delete
    // it.
    BOOL Attach(HDC h)
    {
        m_hDC = m_hAttribDC = h;
        return h != nullptr;
    }
    HDC Detach()
    {
        m_hAttribDC = nullptr;
        return std::exchange(m_hDC, nullptr);
    }
    static CDC* FromHandle(HDC h);
    // Makes a memory context, with null meaning one that matches the screen. It starts with a
    // bitmap of one pixel, so select a bitmap into it before drawing.
    BOOL CreateCompatibleDC(CDC* pDC)
    {
        m_bOwned = true;
        return Attach(::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr));
    }
    // Deletes the context whether or not m_bOwned is set, so do not use it on one that must be
    // released instead.
    BOOL DeleteDC()
    {
        if (!m_hDC)
            return FALSE;
        return ::DeleteDC(Detach());
    }
    BOOL IsPrinting() const { return m_bPrinting; }
    // Returns a number for RestoreDC that names the saved state, zero on failure. RestoreDC also
    // takes -1 for the latest save.
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int n) { return ::RestoreDC(m_hDC, n); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    // Returns the object selected before. Keep it and select it back before the new pen is
    // deleted, since an object must not be deleted while a context uses it. The brush, font and
    // bitmap overloads work the same way.
    CPen* SelectObject(CPen* p) { return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, p ? p->m_hObject : nullptr))); }
    CBrush* SelectObject(CBrush* p) { return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, p ? p->m_hObject : nullptr))); }
    CFont* SelectObject(CFont* p) { return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, p ? p->m_hObject : nullptr))); }
    CBitmap* SelectObject(CBitmap* p) { return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, p ? p->m_hObject : nullptr))); }
    CGdiObject* SelectObject(CGdiObject* p) { return CGdiObject::FromHandle(::SelectObject(m_hDC, p ? p->m_hObject : nullptr)); }
    HGDIOBJ SelectObject(HGDIOBJ h) { return ::SelectObject(m_hDC, h); }
    // For a region this sets the clipping area, and null removes it. The platform works with a
    // copy, so the region may be deleted afterwards. The result is the kind of region, not the
    // previous one.
    int SelectObject(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? static_cast<HRGN>(r->m_hObject) : nullptr); }
    // Nothing has to be deleted for a stock object, but the returned previous object should still
    // be selected back.
    CGdiObject* SelectStockObject(int index) { return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index))); }
    CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
    CBitmap* GetCurrentBitmap() const { return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP))); }

    // Like the other setters of drawing state here, it returns the previous value, so that the
    // caller can restore it.
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    UINT SetTextAlign(UINT a) { return ::SetTextAlign(m_hDC, a); }
    int SetMapMode(int m) { return ::SetMapMode(m_hDC, m); }
    int GetMapMode() const { return ::GetMapMode(m_hDC); }
    int SetStretchBltMode(int m) { return ::SetStretchBltMode(m_hDC, m); }
    int SetROP2(int m) { return ::SetROP2(m_hDC, m); }
    // Returns the old origin for restoring later.
    CPoint SetWindowOrg(int x, int y)
    {
        // Zeroed first, so a failed call gives (0, 0) and not an undefined point.
        POINT old{};
        ::SetWindowOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
    CPoint GetWindowOrg() const
    {
        POINT p{};
        ::GetWindowOrgEx(m_hDC, &p);
        return p;
    }
    // Moves the drawing origin in device units and returns the old one. Positive values shift
    // later output right and down, the opposite of SetWindowOrg.
    CPoint SetViewportOrg(int x, int y)
    {
        POINT old{};
        ::SetViewportOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
    CPoint GetViewportOrg() const
    {
        POINT p{};
        ::GetViewportOrgEx(m_hDC, &p);
        return p;
    }
    // Moves relative to the present origin, so repeated calls add up. Returns the origin before
    // the move.
    CPoint OffsetViewportOrg(int dx, int dy)
    {
        POINT old{};
        ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
        return old;
    }
    // Mapping is MM_TEXT here: logical and device units are the same up to the origins.
    void LPtoDP(LPPOINT pts, int count = 1) const;
    // Treats the rectangle as two points, left-top and right-bottom, which the layout of RECT
    // allows.
    void LPtoDP(LPRECT r) const { LPtoDP(reinterpret_cast<LPPOINT>(r), 2); }
    void DPtoLP(LPPOINT pts, int count = 1) const;
    void DPtoLP(LPRECT r) const { DPtoLP(reinterpret_cast<LPPOINT>(r), 2); }

    BOOL TextOut(int x, int y, LPCTSTR s, int n) { return ::TextOut(m_hDC, x, y, s, n); }
    BOOL TextOut(int x, int y, const CString& s) { return ::TextOut(m_hDC, x, y, s, s.GetLength()); }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCTSTR s, UINT n, const INT* dx)
    {
        return ::ExtTextOut(m_hDC, x, y, options, r, s, n, dx);
    }
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, const CString& s, const INT* dx)
    {
        return ::ExtTextOut(m_hDC, x, y, options, r, s, static_cast<UINT>(s.GetLength()), dx);
    }
    // With DT_CALCRECT in the format it writes the needed size into r and draws nothing. Returns
    // the text height.
    int DrawText(LPCTSTR s, int n, LPRECT r, UINT format) { return ::DrawText(m_hDC, s, n, r, format); }
    int DrawText(const CString& s, LPRECT r, UINT format) { return ::DrawText(m_hDC, s, s.GetLength(), r, format); }
    // Measures one line with the font now selected, so select the font first. A failed call gives
    // a zero size.
    CSize GetTextExtent(LPCTSTR s, int n) const
    {
        SIZE sz{};
        ::GetTextExtentPoint32(m_hDC, s, n, &sz);
        return sz;
    }
    CSize GetTextExtent(const CString& s) const { return GetTextExtent(s, s.GetLength()); }
    CSize GetOutputTextExtent(const CString& s) const { return GetTextExtent(s); }
    BOOL GetTextMetrics(LPTEXTMETRIC tm) const { return ::GetTextMetrics(m_hDC, tm); }

    // A null brush object is passed on as a null handle. The rectangle's right column and bottom
    // row are not filled.
    void FillRect(LPCRECT r, CBrush* b) { ::FillRect(m_hDC, r, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr); }
    void FillRect(LPCRECT r, HBRUSH b) { ::FillRect(m_hDC, r, b); }
    // Fills by writing opaque text of zero length, which paints the rectangle in the background
    // colour. No brush has to be made or deleted, and the old background colour is put back.
    void FillSolidRect(LPCRECT r, COLORREF c)
    {
        const COLORREF old = ::SetBkColor(m_hDC, c);
        ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
        ::SetBkColor(m_hDC, old);
    }
    void FillSolidRect(int x, int y, int w, int h, COLORREF c)
    {
        const RECT r{x, y, x + w, y + h};
        FillSolidRect(&r, c);
    }
    void FrameRect(LPCRECT r, CBrush* b) { ::FrameRect(m_hDC, r, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr); }
    void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
    void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight)
    {
        Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
    }
    // Draws a frame one pixel wide, with one colour for the top and left and another for the
    // bottom and right.
    void Draw3dRect(int x, int y, int w, int h, COLORREF topLeft, COLORREF bottomRight)
    {
        // One pixel short, as is the left side, because the bottom-right colour takes the top
        // right and bottom left corners.
        FillSolidRect(x, y, w - 1, 1, topLeft);
        FillSolidRect(x, y, 1, h - 1, topLeft);
        // A width of -1 spans from x + w back to x + w - 1: with x 0 and w 10 the edges are 10 and
        // 9, the last column inside the frame. The bottom row uses a height of -1 the same way.
        FillSolidRect(x + w, y, -1, h, bottomRight);
        FillSolidRect(x, y + h, w, -1, bottomRight);
    }
    BOOL DrawEdge(LPRECT r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
    void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
    BOOL DrawFrameControl(LPRECT r, UINT type, UINT state) { return ::DrawFrameControl(m_hDC, r, type, state); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawIcon(POINT p, HICON icon) { return ::DrawIcon(m_hDC, p.x, p.y, icon); }
    // The image kind is added here, so the caller passes just the state flags such as
    // DSS_DISABLED. The overload below does the same for a bitmap.
    BOOL DrawState(CPoint pt, CSize size, HICON icon, UINT flags, HBRUSH brush = nullptr)
    {
        return ::DrawState(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(icon), 0, pt.x, pt.y, size.cx, size.cy, flags | DST_ICON);
    }
    BOOL DrawState(CPoint pt, CSize size, HBITMAP bitmap, UINT flags, HBRUSH brush = nullptr)
    {
        return ::DrawState(m_hDC, brush, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, pt.x, pt.y, size.cx, size.cy, flags | DST_BITMAP);
    }
    // Returns the previous pen position.
    CPoint MoveTo(int x, int y)
    {
        POINT old{};
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    // Draws with the current pen from the current position, which then moves to the end point. The
    // end point itself is not drawn.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    // Outlines with the current pen and fills with the current brush. To get an outline alone,
    // select the stock null brush first.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
    BOOL RoundRect(LPCRECT r, POINT p) { return ::RoundRect(m_hDC, r->left, r->top, r->right, r->bottom, p.x, p.y); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
    BOOL Polygon(const POINT* pts, int n) { return ::Polygon(m_hDC, pts, n); }
    BOOL Polyline(const POINT* pts, int n) { return ::Polyline(m_hDC, pts, n); }
    // Region and brush are both read directly, so neither pointer may be null.
    BOOL FillRgn(CRgn* r, CBrush* b) { return ::FillRgn(m_hDC, static_cast<HRGN>(r->m_hObject), static_cast<HBRUSH>(b->m_hObject)); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    // The source may be null for an operation that needs none, such as PATCOPY or BLACKNESS.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop)
    {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop)
    {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    // Unlike BitBlt and StretchBlt, the source is required. Per-pixel alpha expects colour values
    // already multiplied by their alpha.
    BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BLENDFUNCTION bf)
    {
        return ::AlphaBlend(m_hDC, x, y, w, h, src->m_hDC, sx, sy, sw, sh, bf);
    }
    // Source pixels of the colour key are left out, so what is beneath them stays visible. The
    // source is required.
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, UINT key)
    {
        return ::TransparentBlt(m_hDC, x, y, w, h, src->m_hDC, sx, sy, sw, sh, key);
    }
    // Can just shrink the clipping area. To widen it again, restore a saved state or select a new
    // region.
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int SelectClipRgn(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? static_cast<HRGN>(r->m_hObject) : nullptr); }
    // Gives the rectangle around the visible clipping area, useful for skipping drawing that would
    // not show.
    int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(class CWnd* pWnd);
    ~CPaintDC() override;
    // Public, so that a paint handler can read rcPaint and limit its drawing to the part that
    // needs it.
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd = nullptr;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(class CWnd* pWnd);
    ~CClientDC() override;

protected:
    HWND m_hWnd = nullptr;
};

class CWindowDC : public CDC {
public:
    explicit CWindowDC(class CWnd* pWnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Menus and command updates

class CMenu : public CObject {
public:
    CMenu() = default;
    // Destroys a menu still held, together with its submenus. A menu that has been given to a
    // window or put into another menu belongs there, so detach it first.
    ~CMenu() override { DestroyMenu(); }
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const;
    static CMenu* FromHandle(HMENU h);
    // Replaces the handle without destroying the one held before; call DestroyMenu first when
    // reusing an object.
    BOOL Attach(HMENU h)
    {
        m_hMenu = h;
        return h != nullptr;
    }
    HMENU Detach() { return std::exchange(m_hMenu, nullptr); }
    BOOL CreateMenu() { return Attach(::CreateMenu()); }
    BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
    BOOL LoadMenu(UINT id) { return Attach(::LoadMenu(nullptr, MAKEINTRESOURCE(id))); }
    BOOL LoadMenu(LPCTSTR name) { return Attach(::LoadMenu(nullptr, name)); }
    BOOL DestroyMenu()
    {
        if (!m_hMenu)
            return FALSE;
        return ::DestroyMenu(Detach());
    }
    // With MF_POPUP the id is the handle of a submenu, which then belongs to this menu. With
    // MF_SEPARATOR the id and the text are ignored, hence the defaults.
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) { return ::AppendMenu(m_hMenu, flags, id, text); }
    // pos is a command ID unless flags contains MF_BYPOSITION, in which case it counts from zero.
    // The same holds for ModifyMenu, RemoveMenu and DeleteMenu.
    BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) { return ::InsertMenu(m_hMenu, pos, flags, id, text); }
    BOOL ModifyMenu(UINT pos, UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr) { return ::ModifyMenu(m_hMenu, pos, flags, id, text); }
    // Takes the item out but leaves its submenu alive, whose handle then needs an owner.
    // DeleteMenu below destroys the submenu as well.
    BOOL RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
    BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
    // Returns the previous state. A missing item gives -1, which appears here as 0xFFFFFFFF.
    UINT EnableMenuItem(UINT id, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, id, enable)); }
    UINT CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
    // Marks one item and clears the others from first to last. With MF_BYCOMMAND the IDs of the
    // group must therefore be consecutive.
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags)
    {
        return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
    }
    UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
    // Gives 0xFFFFFFFF for an item that opens a submenu, as it has no command ID.
    UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
    UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
    // Text longer than 511 characters is cut to fit the buffer. Returns the copied length.
    int GetMenuString(UINT id, CString& s, UINT flags) const
    {
        char buffer[512];
        const int n = ::GetMenuString(m_hMenu, id, buffer, sizeof buffer, flags);
        s = buffer;
        return n;
    }
    CMenu* GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }
    BOOL SetDefaultItem(UINT item, BOOL byPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPos); }
    BOOL TrackPopupMenu(UINT flags, int x, int y, class CWnd* pWnd, LPCRECT rect = nullptr);
};

// Describes one command while its state is being updated: a handler gets this object and calls
// Enable, SetCheck or SetText. These are virtual, so a derived class can show the state in
// something other than a menu item.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    CMenu* m_pMenu = nullptr;
    CMenu* m_pSubMenu = nullptr;
    CMenu* m_pParentMenu = nullptr;
    class CWnd* m_pOther = nullptr;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
    UINT m_nIndexMax = 0;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCTSTR lpszText);
    // For a handler that does not want to settle the command itself: the flag asks for the search
    // to go on to the next target.
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};

// ---------------------------------------------------------------------------------------------
// Windows

#define WM_CTLCOLOR 0x0019
// The kinds for the third parameter of OnCtlColor. One WM_CTLCOLOR message covers them, so a
// handler tells the controls apart by this number.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
// Bits for RunModalLoop that can be combined. CPropertySheet::DoModal passes MLF_SHOWONIDLE, as it
// creates its window hidden.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004
#define WM_QUERYCENTERWND 0x036B
// Bits of CWnd::m_nFlags. WF_CONTINUEMODAL is set before a modal window is made, and
// CPropertySheet::EndDialog tests it to tell a modal run from a modeless one.
#define WF_CONTINUEMODAL 0x0001
#define WF_MODALLOOP 0x0002
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDC_TAB_CONTROL 0x3020
#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#define AFX_IDP_PARSE_INT 0xF110
#define AFX_IDP_PARSE_REAL 0xF111
#define AFX_IDP_PARSE_INT_RANGE 0xF112
#define AFX_IDP_PARSE_REAL_RANGE 0xF113
#define AFX_IDP_PARSE_STRING_SIZE 0xF114
#define AFX_IDP_PARSE_UINT 0xF116

class CScrollBar;
class CDataExchange;

// Couples an object with a platform window. The handle and the object have separate lives: the
// object exists before its window and can outlast it, so m_hWnd may be null at both ends. Most
// behaviour is changed by overriding the virtual methods or adding map entries.
class CWnd : public CCmdTarget {
public:
    CWnd();
    ~CWnd() override;
    // Not copyable, since a window is tied to one object.
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    // The procedure that ran the window before AfxWndProc took its place; Default passes messages
    // on to it.
    WNDPROC m_pfnSuper = nullptr;
    UINT m_nFlags = 0;
    // The result of a modal run. CPropertySheet sets it from the clicked button or from EndDialog.
    int m_nModalResult = 0;
    // This and the three below stand for special places in the window order. They are meant for
    // the first parameter of SetWindowPos, not as real windows.
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // Safe on a null object, as the class library promises: defined in the windows layer, whose
    // objects alone are built to keep the test of "this".
    operator HWND() const;
    HWND GetSafeHwnd() const;
    // For a window that no object owns it gives a temporary object of the matching control class.
    // Use such a pointer at once and do not store it.
    static CWnd* FromHandle(HWND hWnd);
    // Finds just objects that really own the window and makes no temporary one, so the result can
    // be tested with dynamic_cast, as CPropertyPage::GetParentSheet does.
    static CWnd* FromHandlePermanent(HWND hWnd);
    static void DeleteTempMap();
    BOOL Attach(HWND hWnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                        UINT nID, void* pContext = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                          int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    // Takes the place as a rectangle and the parent as an object, and a control ID instead of a
    // menu handle.
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();

    // Messages.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Answers whether the message was handled; the value for the sender goes into pResult. The two
    // are separate because zero is a valid result of a handled message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Sees a message before it is dispatched. TRUE means it was used up and must not be
    // dispatched, which is how dialogs and sheets take keys from their controls.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // TRUE ends the processing of the command. An override should ask the base first, as
    // CPropertySheet::OnCommand does, or the message map entries for commands are not reached.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
    BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    static const MSG* GetCurrentMessage();
    // Takes no parameters because it passes on the message now being handled. A handler that
    // changes its own by-value parameters therefore does not change what the previous procedure
    // sees.
    LRESULT Default();
    // Waits until the window has handled the message, so pointers to local data may be passed.
    // Const, since just the handle is used; the getters of the controls depend on that.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    // Returns before the message is handled, so do not pass pointers to local variables. The
    // result says just whether the message was queued.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE,
                                  BOOL bOnlyPerm = FALSE);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();
    // Overridden with a list of DDX_ and DDV_ calls. The same list serves both directions, so it
    // must not assume that the members already hold what the controls show.
    virtual void DoDataExchange(CDataExchange* pDX);
    // TRUE copies from the controls to the members and validates; FALSE copies from the members to
    // the controls. The answer is FALSE when a DDX_ or DDV_ call failed, and members listed after
    // that call are then unchanged.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Modal loops of the window.
    int RunModalLoop(DWORD dwFlags = 0);
    // Tells the loop whether to go on. An override should also call this one, as CPropertySheet
    // does, or EndModalLoop would no longer end the loop.
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // Window state.
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }
    // Changes the style and tells the window (WM_STYLECHANGED); with nFlags it is also moved
    // with those SetWindowPos flags.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) { return ModifyStyle(m_hWnd, dwRemove, dwAdd, nFlags); }
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) { return ModifyStyleEx(m_hWnd, dwRemove, dwAdd, nFlags); }
    // The static forms serve windows without an object of their own, such as the tab control that
    // CPropertySheet changes.
    static BOOL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    static BOOL ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
    // The result tells whether the window was visible before, not whether the call worked.
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    // The result tells whether the window was disabled before, so FALSE is the usual answer and
    // not an error.
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL bRepaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, bRepaint); }
    // Turns edges into position and size: (10, 20, 110, 70) becomes a window of 100 by 50 at (10,
    // 20).
    void MoveWindow(LPCRECT r, BOOL bRepaint = TRUE) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, bRepaint); }
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // In screen coordinates. Use ScreenToClient of the parent before passing the result to
    // MoveWindow of a child.
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    // Relative to the client area itself, so left and top are zero and right and bottom are its
    // size.
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    // Converts the two corners one after the other, treating the rectangle as two points.
    void ClientToScreen(LPRECT r) const
    {
        ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(r));
        ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(r) + 1);
    }
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const
    {
        ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(r));
        ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(r) + 1);
    }
    // A null target means the screen, since GetSafeHwnd may be called on a null pointer.
    void MapWindowPoints(CWnd* pWndTo, LPPOINT pts, UINT n) const { ::MapWindowPoints(m_hWnd, pWndTo->GetSafeHwnd(), pts, n); }
    // The count of 2 tells the platform that it gets a rectangle's two corners.
    void MapWindowPoints(CWnd* pWndTo, LPRECT r) const { ::MapWindowPoints(m_hWnd, pWndTo->GetSafeHwnd(), reinterpret_cast<LPPOINT>(r), 2); }
    BOOL GetWindowPlacement(WINDOWPLACEMENT* wp) const { return ::GetWindowPlacement(m_hWnd, wp); }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* wp) { return ::SetWindowPlacement(m_hWnd, wp); }
    // Centres over the owner (or the main window, or the screen).
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    // The active window of the calling thread. When another program is in front there may be none,
    // so check for null.
    static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
    // Returns the window that had the focus before, which is null when none had it.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    // Mouse messages go to this window until the capture is released or taken by another window.
    // Handle WM_CAPTURECHANGED to end a drag that is cut short.
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    BOOL FlashWindow(BOOL bInvert) { return ::FlashWindow(m_hWnd, bInvert); }

    void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
    // n is the size of the buffer with the terminator; longer text is cut.
    int GetWindowText(LPTSTR buffer, int n) const { return ::GetWindowText(m_hWnd, buffer, n); }
    void GetWindowText(CString& s) const;
    int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
    // The window does not take over the font, so the CFont must live as long as the window uses
    // it. A null pointer brings back the system font.
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont->GetSafeHandle()), bRedraw); }
    CFont* GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }
    // Returns the icon set before. The window does not take ownership of the new one.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon) { return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon))); }
    HICON GetIcon(BOOL bBigIcon) const { return reinterpret_cast<HICON>(SendMessage(WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL)); }

    // Relations.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    // Returns the former parent. A null argument makes the desktop the parent.
    CWnd* SetParent(CWnd* pWndNewParent) { return FromHandle(::SetParent(m_hWnd, pWndNewParent->GetSafeHwnd())); }
    CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
    // For a top-level window this index sets the owner, not the parent, despite its name in the
    // platform. An owned window stays above its owner and is destroyed with it.
    void SetOwner(CWnd* pOwner) { ::SetWindowLongPtr(m_hWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(pOwner->GetSafeHwnd())); }
    CWnd* GetParentOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
    CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const { return FromHandle(::GetWindow(m_hWnd, nFlag)); }
    CWnd* GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
    CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
    // True for descendants at every depth, not just for direct children. A window is not its own
    // child.
    BOOL IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, pWnd->GetSafeHwnd()); }
    CWnd* GetDescendantWindow(int nID, BOOL bOnlyPerm = FALSE) const;
    // Takes client coordinates and looks just at direct children, including hidden and disabled
    // ones. WindowFromPoint below takes screen coordinates.
    CWnd* ChildWindowFromPoint(POINT p) const { return FromHandle(::ChildWindowFromPoint(m_hWnd, p)); }
    static CWnd* WindowFromPoint(POINT p) { return FromHandle(::WindowFromPoint(p)); }
    static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }

    // Dialog items.
    CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
    // Gives the bare handle and makes no temporary object.
    void GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    // Returns the former ID, so zero can mean either failure or that the ID was zero.
    int SetDlgCtrlID(int nID) { return static_cast<int>(::SetWindowLongPtr(m_hWnd, GWLP_ID, nID)); }
    void SetDlgItemText(int nID, LPCTSTR text) { ::SetDlgItemText(m_hWnd, nID, text); }
    int GetDlgItemText(int nID, LPTSTR text, int n) const { return static_cast<int>(::GetDlgItemText(m_hWnd, nID, text, n)); }
    int GetDlgItemText(int nID, CString& s) const;
    void SetDlgItemInt(int nID, UINT value, BOOL bSigned = TRUE) { ::SetDlgItemInt(m_hWnd, nID, value, bSigned); }
    // Returns zero both for the number 0 and for text that is not a number. Pass pTrans to tell
    // them apart.
    UINT GetDlgItemInt(int nID, BOOL* pTrans = nullptr, BOOL bSigned = TRUE) const { return ::GetDlgItemInt(m_hWnd, nID, pTrans, bSigned); }
    void CheckDlgButton(int nID, UINT nCheck) { ::CheckDlgButton(m_hWnd, nID, nCheck); }
    UINT IsDlgButtonChecked(int nID) const { return ::IsDlgButtonChecked(m_hWnd, nID); }
    // Clears the other buttons from first to last, so the IDs of a group must be consecutive.
    void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
    int GetCheckedRadioButton(int first, int last) const;
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendDlgItemMessage(m_hWnd, nID, message, wParam, lParam);
    }
    // Searches from pWndCtl in the tab order and wraps around at the end. A null control starts
    // from the beginning.
    CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const
    {
        return FromHandle(::GetNextDlgTabItem(m_hWnd, pWndCtl->GetSafeHwnd(), bPrevious));
    }
    // Stays within the group of pWndCtl, as the arrow keys do.
    CWnd* GetNextDlgGroupItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const
    {
        return FromHandle(::GetNextDlgGroupItem(m_hWnd, pWndCtl->GetSafeHwnd(), bPrevious));
    }

    // Timers, painting, menus.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr) { return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer); }
    // Messages of this timer that are already in the queue are not removed, so a handler may still
    // see one afterwards.
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
    // A null rectangle marks the whole client area. Painting happens later, when the queue has
    // nothing more urgent; UpdateWindow forces it.
    void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
    void InvalidateRect(LPCRECT r, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, r, bErase); }
    void InvalidateRgn(CRgn* pRgn, BOOL bErase = TRUE) { ::InvalidateRgn(m_hWnd, pRgn ? static_cast<HRGN>(pRgn->m_hObject) : nullptr, bErase); }
    void ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
    // Paints at once if a part of the window is marked as needing it, and does nothing otherwise.
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // The default flags mark the area, erase it and paint before returning. That is slower than
    // Invalidate, which lets several changes share one paint.
    BOOL RedrawWindow(LPCRECT r = nullptr, CRgn* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE)
    {
        return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr, flags);
    }
    BOOL GetUpdateRect(LPRECT r, BOOL bErase = FALSE) { return ::GetUpdateRect(m_hWnd, r, bErase); }
    // Turn it off around a long series of changes to avoid flicker. After turning it on again the
    // window must be invalidated, or it keeps showing the old content.
    void SetRedraw(BOOL bRedraw = TRUE) { SendMessage(WM_SETREDRAW, bRedraw); }
    // Give the context back with ReleaseDC when finished.
    CDC* GetDC();
    CDC* GetWindowDC();
    int ReleaseDC(CDC* pDC);
    CDC* BeginPaint(LPPAINTSTRUCT ps);
    // Must follow a BeginPaint with the same structure. Without the pair the area stays marked and
    // WM_PAINT keeps coming.
    void EndPaint(LPPAINTSTRUCT ps) { ::EndPaint(m_hWnd, ps); }
    void ScrollWindow(int dx, int dy, LPCRECT r = nullptr, LPCRECT clip = nullptr) { ::ScrollWindow(m_hWnd, dx, dy, r, clip); }
    CMenu* GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
    // The window then owns the menu and destroys it at its end, so a CMenu that held the handle
    // has to Detach it. Null removes the menu.
    BOOL SetMenu(CMenu* pMenu) { return ::SetMenu(m_hWnd, pMenu->GetSafeHmenu()); }
    void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
    // With bRevert FALSE it gives a copy that may be changed. TRUE puts the standard menu back and
    // returns nothing useful.
    CMenu* GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }
    void DragAcceptFiles(BOOL bAccept = TRUE) { ::DragAcceptFiles(m_hWnd, bAccept); }
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);
    BOOL ShowScrollBar(UINT nBar, BOOL bShow = TRUE) { return ::ShowScrollBar(m_hWnd, static_cast<int>(nBar), bShow); }
    int GetScrollPos(int nBar) const { return ::GetScrollPos(m_hWnd, nBar); }
    int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, nBar, nPos, bRedraw); }
    void GetScrollRange(int nBar, LPINT lpMinPos, LPINT lpMaxPos) const { ::GetScrollRange(m_hWnd, nBar, lpMinPos, lpMaxPos); }
    void SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) { ::SetScrollRange(m_hWnd, nBar, nMinPos, nMaxPos, bRedraw); }
    // Fills in cbSize and fMask itself, so the caller may pass an uninitialized structure. Ask for
    // fewer fields through nMask.
    BOOL GetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL) const
    {
        lpScrollInfo->cbSize = sizeof(SCROLLINFO);
        lpScrollInfo->fMask = nMask;
        return ::GetScrollInfo(m_hWnd, nBar, lpScrollInfo);
    }
    // Unlike GetScrollInfo, the caller must set cbSize and fMask, and just the fields named in
    // fMask are used.
    BOOL SetScrollInfo(int nBar, LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE) { return ::SetScrollInfo(m_hWnd, nBar, lpScrollInfo, bRedraw) != 0; }

    // The default handling of the messages of the ON_WM_* macros (Default()).
    void OnActivate(UINT, CWnd*, BOOL) { Default(); }
    // These defaults let a class list a macro such as ON_WM_SIZE and call the base version from
    // its own handler. They are not virtual: the macro takes the address of the function in
    // ThisClass, which finds a redefined handler by name.
    void OnActivateApp(BOOL, DWORD) { Default(); }
    void OnCaptureChanged(CWnd*) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    void OnClose() { Default(); }
    void OnContextMenu(CWnd*, CPoint) { Default(); }
    BOOL OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
    // A handler that returns -1 stops the creation of the window; zero lets it go on.
    int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnDestroy() { Default(); }
    BOOL OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    void OnDropFiles(HDROP) { Default(); }
    void OnEnable(BOOL) { Default(); }
    void OnEndSession(BOOL) { Default(); }
    // Nonzero tells the platform that the background is done. A handler that paints everything
    // itself can return TRUE to avoid flicker.
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
    UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
    BOOL OnHelpInfo(HELPINFO*) { return static_cast<BOOL>(Default()); }
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnInitMenu(CMenu*) { Default(); }
    void OnInitMenuPopup(CMenu*, UINT, BOOL);
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnMButtonDown(UINT, CPoint) { Default(); }
    void OnMButtonUp(UINT, CPoint) { Default(); }
    void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    int OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
    void OnMouseHover(UINT, CPoint) { Default(); }
    void OnMouseLeave() { Default(); }
    void OnMouseMove(UINT, CPoint) { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
    void OnMove(int, int) { Default(); }
    void OnMoving(UINT, LPRECT) { Default(); }
    BOOL OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
    void OnNcDestroy();
    // The point is in screen coordinates, unlike those of the client-area mouse messages.
    LRESULT OnNcHitTest(CPoint) { return Default(); }
    void OnPaint() { Default(); }
    void OnParentNotify(UINT message, LPARAM lParam);
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
    // FALSE refuses the end of the session.
    BOOL OnQueryEndSession() { return static_cast<BOOL>(Default()); }
    void OnRButtonDblClk(UINT, CPoint) { Default(); }
    void OnRButtonDown(UINT, CPoint) { Default(); }
    void OnRButtonUp(UINT, CPoint) { Default(); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnSettingChange(UINT, LPCTSTR) { Default(); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    void OnSize(UINT, int, int) { Default(); }
    void OnSizing(UINT, LPRECT) { Default(); }
    void OnSysChar(UINT, UINT, UINT) { Default(); }
    void OnSysColorChange() { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    void OnSysKeyDown(UINT, UINT, UINT) { Default(); }
    void OnSysKeyUp(UINT, UINT, UINT) { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnWindowPosChanged(WINDOWPOS*) { Default(); }
    void OnWindowPosChanging(WINDOWPOS*) { Default(); }
    int OnCompareItem(int nIDCtl, LPCOMPAREITEMSTRUCT lpCompareItemStruct);
    void OnDeleteItem(int nIDCtl, LPDELETEITEMSTRUCT lpDeleteItemStruct);

    static const CRuntimeClass classCWnd;
    const CRuntimeClass* GetRuntimeClass() const override;
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

protected:
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
    BOOL CreateDlgIndirect(const KobuDialogTemplate* lpDialogTemplate, CWnd* pParentWnd);
};

// The window procedure of every CWnd; windows created through the library, and windows it
// subclasses, run through it.
LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The next window created on this thread is tied to pWnd before it gets any message.
void AfxHookWindowCreate(CWnd* pWnd);
// Call it after an attempt to create a window. If creation failed before a window appeared, the
// waiting hook would otherwise tie the next window on the thread to the wrong object.
BOOL AfxUnhookWindowCreate();
LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr, HICON hIcon = nullptr);
// May have no window yet; CPropertySheet::DoModal uses it as the owner when none was given.
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = UINT(-1));
// The program's start: a QApplication (when none exists yet), InitInstance, Run or ExitInstance.
// An application object made without a name is named after string AFX_IDS_APP_TITLE when the
// program has one.
int AfxWinMain(int argc, char** argv);
// Controls of other makers need nothing more to be hosted here.
void AfxEnableControlContainer();

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    void Restore();
};

// The window-message macros of the message maps.
#define KOBU_ON_WM(msg, sig, type, fn) {msg, 0, 0, 0, sig, KOBU_AFX_PMSG(type, &ThisClass::fn)},
// The entry ends with a comma, so the macros stand in a map with no separators. The signature
// tells the dispatcher how to unpack wParam and lParam and must agree with the function type
// beside it; change both or neither.
#define ON_WM_ACTIVATE() KOBU_ON_WM(WM_ACTIVATE, AfxSig_v_u_W_b, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
#define ON_WM_ACTIVATEAPP() KOBU_ON_WM(WM_ACTIVATEAPP, AfxSig_v_b_dw, void (CWnd::*)(BOOL, DWORD), OnActivateApp)
#define ON_WM_CAPTURECHANGED() KOBU_ON_WM(WM_CAPTURECHANGED, AfxSig_v_W, void (CWnd::*)(CWnd*), OnCaptureChanged)
#define ON_WM_CHAR() KOBU_ON_WM(WM_CHAR, AfxSig_v_uuu, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_CLOSE() KOBU_ON_WM(WM_CLOSE, AfxSig_v_v, void (CWnd::*)(), OnClose)
#define ON_WM_COMPAREITEM() KOBU_ON_WM(WM_COMPAREITEM, AfxSig_i_i_s, int (CWnd::*)(int, LPCOMPAREITEMSTRUCT), OnCompareItem)
#define ON_WM_CONTEXTMENU() KOBU_ON_WM(WM_CONTEXTMENU, AfxSig_v_W_p, void (CWnd::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_COPYDATA() KOBU_ON_WM(WM_COPYDATA, AfxSig_b_W_s, BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*), OnCopyData)
#define ON_WM_CREATE() KOBU_ON_WM(WM_CREATE, AfxSig_i_s, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
// One entry serves the whole family of control colours. The handler returns the brush for the
// background, which must outlive the call.
#define ON_WM_CTLCOLOR() KOBU_ON_WM(WM_CTLCOLOR, AfxSig_h_D_W_u, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
#define ON_WM_DELETEITEM() KOBU_ON_WM(WM_DELETEITEM, AfxSig_v_i_s, void (CWnd::*)(int, LPDELETEITEMSTRUCT), OnDeleteItem)
#define ON_WM_DESTROY() KOBU_ON_WM(WM_DESTROY, AfxSig_v_v, void (CWnd::*)(), OnDestroy)
#define ON_WM_DEVICECHANGE() KOBU_ON_WM(WM_DEVICECHANGE, AfxSig_b_u_p, BOOL (CWnd::*)(UINT, DWORD_PTR), OnDeviceChange)
#define ON_WM_DRAWITEM() KOBU_ON_WM(WM_DRAWITEM, AfxSig_v_i_s, void (CWnd::*)(int, LPDRAWITEMSTRUCT), OnDrawItem)
#define ON_WM_DROPFILES() KOBU_ON_WM(WM_DROPFILES, AfxSig_v_s, void (CWnd::*)(HDROP), OnDropFiles)
#define ON_WM_ENABLE() KOBU_ON_WM(WM_ENABLE, AfxSig_v_b, void (CWnd::*)(BOOL), OnEnable)
#define ON_WM_ENDSESSION() KOBU_ON_WM(WM_ENDSESSION, AfxSig_v_b, void (CWnd::*)(BOOL), OnEndSession)
#define ON_WM_ERASEBKGND() KOBU_ON_WM(WM_ERASEBKGND, AfxSig_b_D, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_GETDLGCODE() KOBU_ON_WM(WM_GETDLGCODE, AfxSig_u_v, UINT (CWnd::*)(), OnGetDlgCode)
#define ON_WM_GETMINMAXINFO() KOBU_ON_WM(WM_GETMINMAXINFO, AfxSig_v_s, void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo)
// The message behind this macro is WM_HELP; there is no message named after the handler.
#define ON_WM_HELPINFO() KOBU_ON_WM(WM_HELP, AfxSig_b_s, BOOL (CWnd::*)(HELPINFO*), OnHelpInfo)
// Scroll bars that are part of the window and scroll bar controls share this message. The last
// parameter tells them apart.
#define ON_WM_HSCROLL() KOBU_ON_WM(WM_HSCROLL, AfxSig_v_uuW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() KOBU_ON_WM(WM_VSCROLL, AfxSig_v_uuW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_INITMENU() KOBU_ON_WM(WM_INITMENU, AfxSig_v_M, void (CWnd::*)(CMenu*), OnInitMenu)
#define ON_WM_INITMENUPOPUP() KOBU_ON_WM(WM_INITMENUPOPUP, AfxSig_v_M_u_b, void (CWnd::*)(CMenu*, UINT, BOOL), OnInitMenuPopup)
#define ON_WM_KEYDOWN() KOBU_ON_WM(WM_KEYDOWN, AfxSig_v_uuu, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() KOBU_ON_WM(WM_KEYUP, AfxSig_v_uuu, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_KILLFOCUS() KOBU_ON_WM(WM_KILLFOCUS, AfxSig_v_W, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_LBUTTONDBLCLK() KOBU_ON_WM(WM_LBUTTONDBLCLK, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_LBUTTONDOWN() KOBU_ON_WM(WM_LBUTTONDOWN, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() KOBU_ON_WM(WM_LBUTTONUP, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_MBUTTONDOWN() KOBU_ON_WM(WM_MBUTTONDOWN, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnMButtonDown)
#define ON_WM_MBUTTONUP() KOBU_ON_WM(WM_MBUTTONUP, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnMButtonUp)
#define ON_WM_MEASUREITEM() KOBU_ON_WM(WM_MEASUREITEM, AfxSig_v_i_s, void (CWnd::*)(int, LPMEASUREITEMSTRUCT), OnMeasureItem)
#define ON_WM_MOUSEACTIVATE() KOBU_ON_WM(WM_MOUSEACTIVATE, AfxSig_i_W_uu, int (CWnd::*)(CWnd*, UINT, UINT), OnMouseActivate)
#define ON_WM_MOUSEHOVER() KOBU_ON_WM(WM_MOUSEHOVER, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnMouseHover)
#define ON_WM_MOUSELEAVE() KOBU_ON_WM(WM_MOUSELEAVE, AfxSig_v_v, void (CWnd::*)(), OnMouseLeave)
#define ON_WM_MOUSEMOVE() KOBU_ON_WM(WM_MOUSEMOVE, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnMouseMove)
// The distance is a signed short, positive when the wheel is turned away from the user. The point
// is in screen coordinates.
#define ON_WM_MOUSEWHEEL() KOBU_ON_WM(WM_MOUSEWHEEL, AfxSig_b_u_s_p, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)
#define ON_WM_MOVE() KOBU_ON_WM(WM_MOVE, AfxSig_v_ii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_MOVING() KOBU_ON_WM(WM_MOVING, AfxSig_v_u_s, void (CWnd::*)(UINT, LPRECT), OnMoving)
#define ON_WM_NCACTIVATE() KOBU_ON_WM(WM_NCACTIVATE, AfxSig_b_b, BOOL (CWnd::*)(BOOL), OnNcActivate)
#define ON_WM_NCDESTROY() KOBU_ON_WM(WM_NCDESTROY, AfxSig_v_v, void (CWnd::*)(), OnNcDestroy)
#define ON_WM_NCHITTEST() KOBU_ON_WM(WM_NCHITTEST, AfxSig_l_p, LRESULT (CWnd::*)(CPoint), OnNcHitTest)
#define ON_WM_PAINT() KOBU_ON_WM(WM_PAINT, AfxSig_v_v, void (CWnd::*)(), OnPaint)
#define ON_WM_PARENTNOTIFY() KOBU_ON_WM(WM_PARENTNOTIFY, AfxSig_v_u_l, void (CWnd::*)(UINT, LPARAM), OnParentNotify)
#define ON_WM_QUERYDRAGICON() KOBU_ON_WM(WM_QUERYDRAGICON, AfxSig_h_v, HCURSOR (CWnd::*)(), OnQueryDragIcon)
#define ON_WM_QUERYENDSESSION() KOBU_ON_WM(WM_QUERYENDSESSION, AfxSig_b_v, BOOL (CWnd::*)(), OnQueryEndSession)
#define ON_WM_RBUTTONDBLCLK() KOBU_ON_WM(WM_RBUTTONDBLCLK, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnRButtonDblClk)
#define ON_WM_RBUTTONDOWN() KOBU_ON_WM(WM_RBUTTONDOWN, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() KOBU_ON_WM(WM_RBUTTONUP, AfxSig_v_u_p, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_SETCURSOR() KOBU_ON_WM(WM_SETCURSOR, AfxSig_b_W_uu, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_SETFOCUS() KOBU_ON_WM(WM_SETFOCUS, AfxSig_v_W, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_SETTINGCHANGE() KOBU_ON_WM(WM_SETTINGCHANGE, AfxSig_v_u_cs, void (CWnd::*)(UINT, LPCTSTR), OnSettingChange)
#define ON_WM_SHOWWINDOW() KOBU_ON_WM(WM_SHOWWINDOW, AfxSig_v_b_u, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_SIZE() KOBU_ON_WM(WM_SIZE, AfxSig_v_u_ii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_SIZING() KOBU_ON_WM(WM_SIZING, AfxSig_v_u_s, void (CWnd::*)(UINT, LPRECT), OnSizing)
#define ON_WM_SYSCHAR() KOBU_ON_WM(WM_SYSCHAR, AfxSig_v_uuu, void (CWnd::*)(UINT, UINT, UINT), OnSysChar)
#define ON_WM_SYSCOLORCHANGE() KOBU_ON_WM(WM_SYSCOLORCHANGE, AfxSig_v_v, void (CWnd::*)(), OnSysColorChange)
#define ON_WM_SYSCOMMAND() KOBU_ON_WM(WM_SYSCOMMAND, AfxSig_v_u_l, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_SYSKEYDOWN() KOBU_ON_WM(WM_SYSKEYDOWN, AfxSig_v_uuu, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyDown)
#define ON_WM_SYSKEYUP() KOBU_ON_WM(WM_SYSKEYUP, AfxSig_v_uuu, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyUp)
#define ON_WM_TIMER() KOBU_ON_WM(WM_TIMER, AfxSig_v_up, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_WINDOWPOSCHANGED() KOBU_ON_WM(WM_WINDOWPOSCHANGED, AfxSig_v_s, void (CWnd::*)(WINDOWPOS*), OnWindowPosChanged)
#define ON_WM_WINDOWPOSCHANGING() KOBU_ON_WM(WM_WINDOWPOSCHANGING, AfxSig_v_s, void (CWnd::*)(WINDOWPOS*), OnWindowPosChanging)
// The reflected message has its own number, WM_REFLECT_BASE higher, so a control can tell its own
// colour request from one sent by its children. The handler is named without On and gets no
// window, since it is the control itself.
#define ON_WM_CTLCOLOR_REFLECT() {WM_CTLCOLOR + WM_REFLECT_BASE, 0, 0, 0, AfxSig_h_D_u, KOBU_AFX_PMSG(HBRUSH (CWnd::*)(CDC*, UINT), &ThisClass::CtlColor)},
#define ON_WM_HSCROLL_REFLECT() {WM_HSCROLL + WM_REFLECT_BASE, 0, 0, 0, AfxSig_v_uu, KOBU_AFX_PMSG(void (CWnd::*)(UINT, UINT), &ThisClass::HScroll)},
#define ON_WM_VSCROLL_REFLECT() {WM_VSCROLL + WM_REFLECT_BASE, 0, 0, 0, AfxSig_v_uu, KOBU_AFX_PMSG(void (CWnd::*)(UINT, UINT), &ThisClass::VScroll)},
#define ON_WM_PARENTNOTIFY_REFLECT() {WM_PARENTNOTIFY + WM_REFLECT_BASE, 0, 0, 0, AfxSig_v_u_l, KOBU_AFX_PMSG(void (CWnd::*)(UINT, LPARAM), &ThisClass::ParentNotify)},
// The general form for a message without its own macro: the handler gets both parameters raw and
// its result goes back to the sender.
#define ON_MESSAGE(message, memberFxn) \
    {static_cast<UINT>(message), 0, 0, 0, AfxSig_l_w_l, KOBU_AFX_PMSG(LRESULT (CWnd::*)(WPARAM, LPARAM), memberFxn)},
// A registered message gets its number at run time, too late for a constant table. The entry has
// 0xC000 as a marker and keeps the address of the variable in the signature slot, so the variable
// must be a UINT that lives as long as the map.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                         \
    {0xC000, 0, 0, 0, reinterpret_cast<UINT_PTR>(static_cast<const UINT*>(&nMessageVariable)), \
     KOBU_AFX_PMSG(LRESULT (CWnd::*)(WPARAM, LPARAM), memberFxn)},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
// Comes after the edit control has shown the new text. EN_UPDATE comes before the text is drawn,
// in time to adjust the control's size.
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
// At this moment the edit field of the combo box still shows the old text. Read the new choice
// through GetCurSel and GetLBText.
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
// List boxes send this just with the LBS_NOTIFY style.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
// A static control needs the SS_NOTIFY style to send this.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)

// ---------------------------------------------------------------------------------------------
// Dialogs and data exchange

class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);

    // Modeless.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // A name may also be a number made with MAKEINTRESOURCE, which is how the UINT forms and this
    // one meet.
    virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    virtual BOOL CreateIndirect(const KobuDialogTemplate* lpDialogTemplate, CWnd* pParentWnd = nullptr);
    // Modal: returns the EndDialog result, -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);
    BOOL InitModalIndirect(const KobuDialogTemplate* lpDialogTemplate, CWnd* pParentWnd = nullptr);

    // Return TRUE to let the platform set the focus to the first control, or FALSE if the override
    // has set it to another one.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void OnSetFont(CFont*) {}

    // A zero lParam makes wParam a direction: 0 for the next control, 1 for the previous one.
    void NextDlgCtrl() const { SendMessage(WM_NEXTDLGCTL, 0, 0); }
    void PrevDlgCtrl() const { SendMessage(WM_NEXTDLGCTL, 1, 0); }
    // A nonzero lParam makes wParam a window handle. Prefer this to SetFocus in a dialog, as it
    // also keeps the default button's border right.
    void GotoDlgCtrl(CWnd* pWndCtrl) { SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->GetSafeHwnd()), TRUE); }
    void SetDefID(UINT nID) { SendMessage(DM_SETDEFID, nID); }
    // The low word is the ID and the high word is DC_HASDEFID when there is a default button.
    // Compare just the low word with a control ID.
    DWORD GetDefID() const { return static_cast<DWORD>(SendMessage(DM_GETDEFID)); }
    // Converts dialog units to pixels using the dialog's font, so it needs the window to exist.
    void MapDialogRect(LPRECT r) const { ::MapDialogRect(m_hWnd, r); }
    BOOL IsDialogMessage(MSG* pMsg) { return ::IsDialogMessage(m_hWnd, pMsg); }
    BOOL CheckAutoCenter() { return TRUE; }

    // Can be a resource number in the form of a pointer. Test it with IS_INTRESOURCE before
    // reading it as text.
    LPCTSTR m_lpszTemplateName = nullptr;
    const KobuDialogTemplate* m_lpDialogTemplate = nullptr;
    CWnd* m_pParentWnd = nullptr;
    UINT m_nIDHelp = 0;
    HWND m_hWndTop = nullptr;

    static const CRuntimeClass classCDialog;
    const CRuntimeClass* GetRuntimeClass() const override;
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

protected:
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
    virtual HWND PreModal();
    virtual void PostModal();
    const KobuDialogTemplate* Template() const;
    bool m_parentDisabled = false;
};

// The dialog procedure the library's dialogs run with (WM_INITDIALOG calls OnInitDialog).
INT_PTR AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

class CException : public CObject {
public:
    // The object must come from new and must not be touched afterwards. Virtual, so that a derived
    // exception can be disposed of differently.
    virtual void Delete() { delete this; }
};
class CUserException : public CException {};
[[noreturn]] void AfxThrowUserException();

// The state of one UpdateData run, handed to each DDX_ and DDV_ call. It records the direction and
// the control handled last, so that a failed check can point the user to the right field.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    // TRUE while reading from the controls, FALSE while filling them. Code of one's own in
    // DoDataExchange has to test it before using the members.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // Holds a window handle in spite of its name. Fail uses it to return the focus.
    HWND m_idLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Puts the focus back into the last control and ends the exchange (UpdateData answers FALSE).
    [[noreturn]] void Fail();
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The DDX_Text overloads are chosen by the type of the member, so changing that type also changes
// how the text is converted and checked.
void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value);
void DDX_Text(CDataExchange* pDX, int nIDC, short& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);   // also DWORD
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);   // also LONGLONG
void DDX_Text(CDataExchange* pDX, int nIDC, ULONGLONG& value);
void DDX_Text(CDataExchange* pDX, int nIDC, float& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, LPTSTR value, int nMaxLen);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Stands for a whole group through the ID of its first button. The value counts the buttons from
// zero, with -1 for none checked.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// The index of the selection, -1 for none. In a sorted list indexes shift as strings are added, so
// do not store them for later.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
// Looks for the whole string, while DDX_CBString accepts an entry that begins with it.
void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
void DDX_LBStringExact(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Slider(CDataExchange* pDX, int nIDC, int& value);
void DDX_Scroll(CDataExchange* pDX, int nIDC, int& value);
// The DDV_ calls take no control ID; a failure goes to the control handled last. Put each one
// directly after the DDX_ call for the same member.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);
// An alias is enough because DWORD and UINT share one type here, as with DDX_Text.
#define DDV_MinMaxDWord DDV_MinMaxUInt
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal);
void DDV_MinMaxFloat(CDataExchange* pDX, const float& value, float minVal, float maxVal);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// ---------------------------------------------------------------------------------------------
// The standard controls. The classes add no data to CWnd; the temporary object of a control that no
// object owns (GetDlgItem) is of its control class.

class CStatic : public CWnd {
public:
    // The default ID suits a label that no code looks up; several such controls may share it.
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF)
    {
        return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
    }
    // Returns the icon shown before, which the caller may have to destroy.
    HICON SetIcon(HICON h) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(h))); }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }
    // Returns the bitmap shown before. The control does not take over the new one, so the caller
    // keeps it alive and deletes it later.
    HBITMAP SetBitmap(HBITMAP h) { return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(h))); }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
    // Empty for normal controls. Override it for an owner-drawn one; the request sent to the
    // parent comes back here by reflection.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CButton : public CWnd {
public:
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
    {
        return CWnd::Create(WC_BUTTON, text, style, rect, parent, id);
    }
    // 0 is unchecked, 1 checked, and 2 undetermined for a three-state button.
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    // Holds more than the check: further bits tell whether the button is pushed or has the focus.
    // Mask the result before comparing.
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
    // The low word has the button's own style bits; the high word has those common to windows.
    UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    HICON SetIcon(HICON h) { return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(h))); }
    HICON GetIcon() const { return reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON)); }
    HBITMAP SetBitmap(HBITMAP h) { return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(h))); }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP)); }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_EDIT, nullptr, style, rect, parent, id); }
    // Limits what the user can type or paste, not text set by the program. Zero means the largest
    // size the control supports.
    void SetLimitText(UINT n) { SendMessage(EM_LIMITTEXT, n); }
    void LimitText(int n = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(n)); }
    UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
    // (0, -1) selects everything, and a start of -1 removes the selection. noScroll has no effect
    // here.
    void SetSel(int start, int end, BOOL noScroll = FALSE) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); (void)noScroll; }
    void GetSel(int& start, int& end) const
    {
        // Passed by address because the message's return value packs both positions into 16 bits
        // each, too few for long text.
        DWORD s = 0, e = 0;
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    // Replaces the selection, or inserts at the caret when nothing is selected. With canUndo FALSE
    // the change cannot be undone.
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE) { SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text)); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, readOnly)); }
    BOOL GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY)); }
    // The control sets this flag itself when the user edits. Clear it after saving or loading.
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    // -1 stands for the line with the caret. The result is the position of the line's first
    // character, or -1 for a line past the end.
    int LineIndex(int line = -1) const { return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(line))); }
    // Takes a character position, not a line number: pass the result of LineIndex to get the
    // length of a given line.
    int LineLength(int index = -1) const { return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(index))); }
    // The message has the characters in wParam and the lines in lParam, the reverse of the
    // parameter order here.
    void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
    // Zero makes the text readable again. The display may need an Invalidate to follow.
    void SetPasswordChar(TCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, static_cast<WPARAM>(ch)); }
    void SetMargins(UINT left, UINT right) { SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(left, right)); }
    BOOL CanUndo() const { return static_cast<BOOL>(SendMessage(EM_CANUNDO)); }
    BOOL Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO)); }
    void Clear() { SendMessage(WM_CLEAR); }
    void Copy() { SendMessage(WM_COPY); }
    void Cut() { SendMessage(WM_CUT); }
    void Paste() { SendMessage(WM_PASTE); }
};

class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_COMBOBOX, nullptr, style, rect, parent, id); }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    // -1 when nothing is selected, which includes text typed into the edit field.
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    // -1 clears the selection. The parent gets no CBN_SELCHANGE for a change made here, so update
    // dependent controls yourself.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
    // Returns where the string landed, which in a sorted list need not be the end. Use this index
    // for SetItemData. Negative values are errors.
    int AddString(LPCTSTR s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    // Ignores sorting; -1 puts the string at the end.
    int InsertString(int i, LPCTSTR s) { return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s))); }
    // Returns how many entries remain. Later entries move up by one, so delete several from the
    // last to the first.
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(CB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // Finds an entry that begins with s, ignoring case. The search starts after the given index
    // and wraps around, so -1 covers the whole list.
    int FindString(int start, LPCTSTR s) const { return static_cast<int>(SendMessage(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int FindStringExact(int start, LPCTSTR s) const { return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    // Matches by beginning like FindString and also selects the entry. Without a match the
    // selection stays as it was.
    int SelectString(int start, LPCTSTR s) { return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    // The buffer must hold GetLBTextLen(i) + 1 characters, as no size is passed. The CString
    // overload avoids this.
    int GetLBText(int i, LPTSTR s) const { return static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s))); }
    void GetLBText(int i, CString& s) const;
    int GetLBTextLen(int i) const { return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(i))); }
    // An invalid index gives -1, the same as a stored value of -1.
    DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(i))); }
    int SetItemData(int i, DWORD_PTR data) { return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data))); }
    // The pointer is stored as a number and not owned: free what it points to before ResetContent
    // or the end of the control.
    void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
    int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return static_cast<BOOL>(SendMessage(CB_GETDROPPEDSTATE)); }
    int SetDroppedWidth(UINT w) { return static_cast<int>(SendMessage(CB_SETDROPPEDWIDTH, w)); }
    int GetDroppedWidth() const { return static_cast<int>(SendMessage(CB_GETDROPPEDWIDTH)); }
    void GetDroppedControlRect(LPRECT r) const { SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(r)); }
    // Index -1 means the selection field; for the list use 0 unless the heights vary.
    int GetItemHeight(int i) const { return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(i))); }
    int SetItemHeight(int i, UINT h) { return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(i), h)); }
    int GetTopIndex() const { return static_cast<int>(SendMessage(CB_GETTOPINDEX)); }
    int SetTopIndex(int i) { return static_cast<int>(SendMessage(CB_SETTOPINDEX, static_cast<WPARAM>(i))); }
    BOOL LimitText(int n) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(n))); }
    // Both positions are packed into 16 bits each. (0, -1) selects the whole text.
    BOOL SetEditSel(int start, int end) { return static_cast<BOOL>(SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end))); }
    BOOL SetMinVisibleItems(int n) { return static_cast<BOOL>(SendMessage(CB_SETMINVISIBLE, static_cast<WPARAM>(n))); }
    // This and the three below are for owner-drawn boxes and do nothing by default. Override
    // DrawItem and MeasureItem together if the entries differ in height.
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    // For sorted owner-drawn lists without strings: -1, 0 or 1 for the order of two entries. The
    // default treats them as equal.
    virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_LISTBOX, nullptr, style, rect, parent, id); }
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    // Meant for single selection. With multiple selection it gives the entry with the focus, so
    // use GetSelItems there.
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int i) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
    int GetSel(int i) const { return static_cast<int>(SendMessage(LB_GETSEL, static_cast<WPARAM>(i))); }
    // For multiple-selection lists. The message has the index in lParam, the reverse of the
    // parameter order, and -1 changes every entry.
    int SetSel(int i, BOOL select = TRUE) { return static_cast<int>(SendMessage(LB_SETSEL, select, i)); }
    int GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
    // Writes at most max indexes and returns how many. In a single-selection list it gives an
    // error, -1, so check before using the result as a count.
    int GetSelItems(int max, LPINT items) const { return static_cast<int>(SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(items))); }
    int AddString(LPCTSTR s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
    int InsertString(int i, LPCTSTR s) { return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s))); }
    int DeleteString(UINT i) { return static_cast<int>(SendMessage(LB_DELETESTRING, i)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    // Needs room for GetTextLen(i) + 1 characters, since the control does not know the buffer's
    // size.
    int GetText(int i, LPTSTR s) const { return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s))); }
    void GetText(int i, CString& s) const;
    int GetTextLen(int i) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i))); }
    DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(i))); }
    int SetItemData(int i, DWORD_PTR data) { return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(data))); }
    int FindString(int start, LPCTSTR s) const { return static_cast<int>(SendMessage(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int FindStringExact(int start, LPCTSTR s) const { return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int SelectString(int start, LPCTSTR s) { return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s))); }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int i) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(i))); }
    // In client coordinates of the list. An entry scrolled out of view still gets a rectangle,
    // lying outside the client area.
    int GetItemRect(int i, LPRECT r) const { return static_cast<int>(SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
    int GetItemHeight(int i) const { return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, static_cast<WPARAM>(i))); }
    virtual void DrawItem(LPDRAWITEMSTRUCT) {}
    virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
    virtual int CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
    // Called as owner-drawn entries go away, the place to free what their item data points to.
    virtual void DeleteItem(LPDELETEITEMSTRUCT) {}
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_SCROLLBAR, nullptr, style, rect, parent, id); }
    // Hides CWnd::GetScrollPos, which takes a bar number: this class is itself the bar, so it asks
    // by message.
    int GetScrollPos() const { return static_cast<int>(SendMessage(SBM_GETPOS)); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return static_cast<int>(SendMessage(SBM_SETPOS, static_cast<WPARAM>(pos), redraw)); }
    // The redraw choice is made by the message itself, as both parameters are taken by the limits.
    void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE)
    {
        SendMessage(redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
    }
    // Both pointers are filled by the control; they travel in wParam and lParam.
    void GetScrollRange(LPINT minPos, LPINT maxPos) const
    {
        SendMessage(SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos), reinterpret_cast<LPARAM>(maxPos));
    }
    // Set cbSize and fMask first. For proportional bars the largest reachable position is nMax -
    // nPage + 1: with nMax 99 and nPage 10 that is 90.
    BOOL SetScrollInfo(LPSCROLLINFO si, BOOL redraw = TRUE) { return SendMessage(SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(si)) != 0; }
    // Unlike CWnd::GetScrollInfo, the structure goes out as it is, so cbSize and fMask must be set
    // by the caller.
    BOOL GetScrollInfo(LPSCROLLINFO si) const { return static_cast<BOOL>(SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(si))); }
};
