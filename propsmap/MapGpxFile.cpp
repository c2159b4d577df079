/*
 * Names a recording's track file and loads it whole into memory as text for the map page. The
 * first two bytes choose the decoding: a UTF-16 byte-order mark of either order leads to
 * conversion to UTF-8, anything else is copied byte for byte. Each outcome after a successful open
 * passes the same CloseHandle, before the content is looked at.
 */
#include "propsmap/MapGpxFile.h"

#include "win32/Kernel.h"

#include <new>
#include <vector>

namespace {

// Starts at from, past the byte-order mark. An odd last byte is dropped: 7 bytes from offset 2
// give 2 units. The bytes 00 3C are 0x003C in big-endian order.
std::string Utf16ToUtf8(const std::vector<BYTE>& bytes, size_t from, bool bigEndian)
{
    std::u16string wide((bytes.size() - from) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        const BYTE a = bytes[from + 2 * i], b = bytes[from + 2 * i + 1];
        wide[i] = char16_t(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    // WideCharToMultiByte fails on a length of 0, so empty text returns early.
    if (wide.empty())
        return {};
    // The first call only measures; the second fills the buffer of that size.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace

std::string MapGpxPath(const std::string& videoPath) { return videoPath + ".gpx"; }

bool ReadMapGpxFile(const std::string& path, std::string* text)
{
    text->clear();
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE || !file)
        return false;
    LARGE_INTEGER size{};
    std::vector<BYTE> bytes;
    // A file of exactly the limit still passes. The limit also keeps the size within the DWORD
    // that ReadFile takes.
    bool whole = GetFileSizeEx(file, &size) && size.QuadPart <= kMapGpxLargestBytes;
    if (whole) {
        try {
            bytes.resize(size_t(size.QuadPart));
        } catch (const std::bad_alloc&) {
            whole = false;
        }
    }
    DWORD got = 0;
    // A short read counts as a failure, so a truncated track never reaches the page.
    whole = whole && ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size();
    CloseHandle(file);
    if (!whole)
        return false;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        *text = Utf16ToUtf8(bytes, 2, false);
    else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        *text = Utf16ToUtf8(bytes, 2, true);
    else
        text->assign(bytes.begin(), bytes.end());
    // An empty file, or one holding just a byte-order mark, ends here as false.
    return !text->empty();
}
