// The library's common controls: what their inline wrappers cannot do alone.

#include "ui/AfxCmn.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace {

// Wrappers made on demand for bare image list handles. The map owns the wrapper objects, not the
// handles inside them.
struct TempImageLists {
    std::unordered_map<HIMAGELIST, std::unique_ptr<CImageList>> map;
    void Clear()
    {
        // Each wrapper lets go of its handle before the map destroys it, so the image list itself
        // outlives the wrapper.
        for (auto& [h, o] : map)
            o->Detach();
        map.clear();
    }
    ~TempImageLists() { Clear(); }
};

TempImageLists& Temps()
{
    thread_local TempImageLists temps;
    return temps;
}

// Builds the pair of hwnd and uId by which the tooltip control identifies a tool. Adding,
// deleting, updating and reading all go through here, so the same wnd and id reach the same tool.
TOOLINFO ToolOf(CWnd* owner, CWnd* wnd, UINT_PTR id)
{
    TOOLINFO ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = owner ? owner->GetSafeHwnd() : nullptr;
    // Id 0 makes the whole window the tool: uId carries its handle and hwnd its parent. Another id
    // names an area inside wnd.
    if (id == 0) {
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(wnd->GetSafeHwnd());
        ti.hwnd = ::GetParent(wnd->GetSafeHwnd());
    } else {
        ti.hwnd = wnd->GetSafeHwnd();
        ti.uId = id;
    }
    return ti;
}

} // namespace

namespace kobu::afx {
// Pointers that CImageList::FromHandle gave out on this thread dangle after this call. Other
// threads keep theirs, as the map is thread-local.
void DeleteTempImageLists() { Temps().Clear(); }
} // namespace kobu::afx

HIMAGELIST CImageList::GetSafeHandle() const { return this ? m_hImageList : nullptr; }

// Repeated calls with one handle give the same temporary object until DeleteTempImageLists runs.
// The map owns it, so the caller must not delete it.
CImageList* CImageList::FromHandle(HIMAGELIST h)
{
    if (!h)
        return nullptr;
    auto& map = Temps().map;
    auto it = map.find(h);
    if (it != map.end())
        return it->second.get();
    auto o = std::make_unique<CImageList>();
    o->m_hImageList = h;
    CImageList* p = o.get();
    map.emplace(h, std::move(o));
    return p;
}

CString CListCtrl::GetItemText(int i, int sub) const
{
    std::string buffer(1024, '\0');
    for (;;) {
        const int n = GetItemText(i, sub, buffer.data(), static_cast<int>(buffer.size()));
        // A result that fills the buffer may have been cut, so the text is read again at twice the
        // size: 1022 characters return at once, 1023 cause a second pass with 2048 bytes.
        if (n < static_cast<int>(buffer.size()) - 1)
            return CString(buffer.c_str());
        buffer.assign(buffer.size() * 2, '\0');
    }
}

CImageList* CListCtrl::CreateDragImage(int i, LPPOINT upperLeft)
{
    auto h = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(upperLeft)));
    if (!h)
        return nullptr;
    // The caller owns the returned object and must delete it.
    auto* list = new CImageList;
    list->Attach(h);
    return list;
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const
{
    char buffer[1024] = {};
    TVITEM tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buffer;
    tv.cchTextMax = sizeof buffer;
    GetItem(&tv);
    // The control may point pszText at text of its own instead of filling the buffer, so the
    // result is read through tv.
    return CString(tv.pszText ? tv.pszText : "");
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    return CreateEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, parent->GetSafeHwnd(), nullptr, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCTSTR text, LPCRECT rect, UINT_PTR id)
{
    TOOLINFO ti = ToolOf(nullptr, wnd, id);
    ti.uFlags |= TTF_SUBCLASS;
    if (rect)
        ti.rect = *rect;
    else if (id != 0)
        ::GetClientRect(wnd->GetSafeHwnd(), &ti.rect);
    ti.lpszText = const_cast<LPTSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, LPCRECT rect, UINT_PTR id)
{
    TOOLINFO ti = ToolOf(nullptr, wnd, id);
    ti.uFlags |= TTF_SUBCLASS;
    if (rect)
        ti.rect = *rect;
    ti.hinst = AfxGetResourceHandle();
    ti.lpszText = MAKEINTRESOURCE(textId);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id)
{
    TOOLINFO ti = ToolOf(nullptr, wnd, id);
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR id)
{
    TOOLINFO ti = ToolOf(nullptr, wnd, id);
    ti.lpszText = const_cast<LPTSTR>(text);
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& s, CWnd* wnd, UINT_PTR id) const
{
    char buffer[1024] = {};
    TOOLINFO ti = ToolOf(nullptr, wnd, id);
    ti.lpszText = buffer;
    SendMessage(TTM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(&ti));
    s = buffer;
}

CString CRichEditCtrl::GetSelText() const
{
    CHARRANGE cr{};
    GetSel(cr);
    // The range counts characters, the buffer bytes: four for each character and one for the
    // terminator, so a selection from 3 to 8 gets 21 bytes.
    std::string buffer(static_cast<size_t>(std::max<LONG>(cr.cpMax - cr.cpMin, 0)) * 4 + 1, '\0');
    SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
    return CString(buffer.c_str());
}

long CRichEditCtrl::GetTextRange(int first, int last, CString& s) const
{
    std::string buffer(static_cast<size_t>(std::max(last - first, 0)) * 4 + 1, '\0');
    TEXTRANGE tr{};
    tr.chrg.cpMin = first;
    tr.chrg.cpMax = last;
    tr.lpstrText = buffer.data();
    const auto n = static_cast<long>(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)));
    s = buffer.c_str();
    return n;
}
