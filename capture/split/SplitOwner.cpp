/*
 * Copies failure text into the fixed buffer, stepping back over UTF-8 continuation bytes when it
 * has to cut, and always terminates it.
 */
#include "capture/split/SplitOwner.h"

#include <algorithm>
#include <cstring>

void CSplitOwner::SetErrorText(const std::string& text)
{
    size_t length = std::min(text.size(), sizeof m_szError - 1);
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(m_szError, text.data(), length);
    m_szError[length] = '\0';
}
