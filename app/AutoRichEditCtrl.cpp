/*
 * Feeds a string to the rich edit control through its stream-in callback. SetRTF passes the
 * address of its own by-value copy as the cookie, and the callback eats that copy from the front
 * until nothing is left. The copy lives long enough because StreamIn returns only when streaming
 * has ended.
 */
#include "app/AutoRichEditCtrl.h"

#include "ui/RichEdit.h"

#include <cstring>

void CAutoRichEditCtrl::SetRTF(CString text)
{
    EDITSTREAM es{};
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&text);
    es.dwError = 0;
    es.pfnCallback = StreamInCallback;
    StreamIn(SF_RTF, es);
}

// The "ANSI" code page is UTF-8 here, so the text goes out byte for byte.
DWORD CAutoRichEditCtrl::StreamInCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* written)
{
    auto* text = reinterpret_cast<CString*>(cookie);
    const LONG length = text->GetLength();
    // With 10000 bytes and a 4096-byte buffer the calls hand out 4096, 4096 and 1808 bytes, then
    // 0, which ends the stream.
    if (length < size) {
        std::memcpy(buffer, text->GetString(), static_cast<size_t>(length));
        *written = length;
        text->Empty();
    } else {
        std::memcpy(buffer, text->GetString(), static_cast<size_t>(size));
        *written = size;
        *text = text->Mid(size);
    }
    return 0;
}
