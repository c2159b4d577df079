/*
 * Parses a signed decimal task number, then packs and reads back a job's strings.
 * LayOutBurnInStrings joins them into one area with an offset each; BurnInJobStringAt finds one in
 * a mapped block, checking length and offset before it reads text.
 */
#include "core/base/BurnInBlocks.h"

#include <charconv>

std::optional<int64_t> ParseBurnInTaskNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // Negatives reach one further: -9223372036854775808 is accepted, the same number without the
    // minus is not.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    if (negative ? magnitude > kLimit : magnitude >= kLimit)
        return std::nullopt;
    // Negating while unsigned avoids signed overflow at 2^63.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

BurnInStringArea LayOutBurnInStrings(const std::array<std::u16string, kJobStringCount>& strings)
{
    BurnInStringArea out;
    for (int i = 0; i < kJobStringCount; ++i) {
        // "ab", "" and "c" get offsets 0, 3 and 4, since each NUL counts.
        out.offsets[i] = static_cast<uint32_t>(out.area.size());
        const std::u16string& s = strings[i];
        out.area.append(s.data(), s.find(u'\0') == std::u16string::npos ? s.size() : s.find(u'\0'));
        out.area.push_back(u'\0');
    }
    return out;
}

std::optional<std::u16string_view> BurnInJobStringAt(const BurnInJobBlock* block, size_t mappingSize, int index)
{
    if (!block || index < 0 || index >= kJobStringCount || mappingSize < kBurnInJobStringArea)
        return std::nullopt;
    const size_t length = block->stringAreaLength;
    // Dividing the room avoids overflow from doubling the length; a 704-byte mapping has room for
    // 2 characters.
    if (length > (mappingSize - kBurnInJobStringArea) / 2)
        return std::nullopt;
    const size_t offset = block->stringOffset[index];
    if (offset >= length)
        return std::nullopt;
    const auto* area = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(block) + kBurnInJobStringArea);
    for (size_t i = offset; i < length; ++i)
        if (area[i] == u'\0')
            return std::u16string_view(area + offset, i - offset);
    return std::nullopt;
}
