/*
 * Builds the current reel name from a base and a counter; Set replaces the base but leaves the
 * counter running.
 */
#include "capture/split/ReelName.h"

void CReelName::Set(const std::string& name)
{
    m_base = name;
    m_current = name;
    m_set = !name.empty();
}

void CReelName::Advance()
{
    std::string suffix;
    const int32_t k = m_counter;
    if (k < 702) {
        // Counter 25 gives "Z", 27 gives "AB" and 701 gives "ZZ".
        if (k / 26 > 0)
            suffix += static_cast<char>('A' + k / 26 - 1);
        suffix += static_cast<char>('A' + k % 26);
    } else {
        suffix = "A";
    }
    m_current = m_base + suffix;
    ++m_counter;
}

std::string CReelName::ForField(const std::string& name)
{
    constexpr size_t kLimit = 39;
    if (name.size() <= kLimit)
        return name;
    size_t end = kLimit;
    // Steps back over UTF-8 continuation bytes.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}
