/*
 * Turns a map token into hexadecimal text and back. Encoding enciphers the token, XORs the user
 * name over the start of the cipher bytes and puts a byte sum in front; decoding undoes this in
 * reverse order and stops at the first step that fails. Both directions need the same key and the
 * same name bytes.
 */
#include "options/MapTokenRecord.h"

#include "core/base/AesCipher.h"
#include "win32/UserName.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The name covers at most C - 4 enciphered bytes.
void CombineUserName(std::vector<uint8_t>& record, size_t cipherBytes, const std::string& userName) {
    // XOR is its own inverse, so the encoder and the decoder share this helper. Fewer than 4
    // cipher bytes give a span of 0; a plain subtraction would wrap to a huge size_t.
    const size_t span = std::min(userName.size(), cipherBytes >= 4 ? cipherBytes - 4 : 0);
    for (size_t i = 0; i < span; ++i)
        record[1 + i] ^= static_cast<uint8_t>(userName[i]);
}

// Byte 0 is left out of the sum because the result is stored there. Only the low 8 bits are kept:
// a sum of 0x1234 gives 0x34.
uint8_t CheckByte(const std::vector<uint8_t>& record) {
    unsigned sum = 0;
    for (size_t i = 1; i < record.size(); ++i)
        sum += record[i];
    return static_cast<uint8_t>(sum);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

bool MapTokenLooksValid(const std::string& ansiToken) {
    return ansiToken.size() >= kMapTokenMinBytes && ansiToken.size() <= kMapTokenMaxBytes &&
           ansiToken.compare(0, 2, kMapTokenPrefix) == 0;
}

std::string EncodeMapTokenRecord(const std::string& ansiToken, const std::string& userName) {
    AesContext ctx;
    if (AesInit(&ctx, kAesEncrypt, MapTokenKey()) != 0)
        return {};
    const int plainBytes = static_cast<int>(ansiToken.size() + 1);
    // A token of 90 characters has 91 bytes with its zero, so 6 blocks of 16 and the check byte
    // make 97 bytes, or 194 digits. A length that is already a multiple of 16 gets one block more.
    std::vector<uint8_t> record(1 + (plainBytes / kAesBlockBytes + 1) * kAesBlockBytes);
    const int cipherBytes =
        AesCbcEncrypt(&ctx, reinterpret_cast<const uint8_t*>(ansiToken.c_str()), plainBytes, record.data() + 1);
    if (cipherBytes <= 0)
        return {};
    CombineUserName(record, cipherBytes, userName);
    record[0] = CheckByte(record);
    std::string text;
    text.reserve(record.size() * 2);
    char hex[3];
    for (uint8_t b : record) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text;
}

MapTokenState DecodeMapTokenRecord(const std::string& stored, const std::string& userName, std::string* token) {
    if (stored.size() < kMapTokenStoredMinChars)
        return MapTokenState::NoneStored;
    std::vector<uint8_t> record(stored.size() / 2);
    for (size_t i = 0; i < record.size(); ++i) {
        const int hi = HexDigit(stored[2 * i]);
        const int lo = HexDigit(stored[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return MapTokenState::Damaged;
        record[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    // The sum covers the bytes with the name still combined, so another user's record passes here
    // and is caught only after deciphering.
    if (record[0] != CheckByte(record))
        return MapTokenState::Damaged;
    const int cipherBytes = static_cast<int>(record.size() - 1);
    CombineUserName(record, cipherBytes, userName);
    AesContext ctx;
    if (AesInit(&ctx, kAesDecrypt, MapTokenKey()) != 0)
        return MapTokenState::Damaged;
    std::vector<uint8_t> plain(cipherBytes);
    const int n = AesCbcDecrypt(&ctx, record.data() + 1, cipherBytes, plain.data());
    // Every token the page stores ends with its zero; the text runs to the first one. A record
    // combined with another user's name deciphers to garbage in front, which no stored token has.
    const auto end = std::find(plain.begin(), plain.begin() + std::max(n, 0), uint8_t{0});
    if (n < 1 || end == plain.begin() + n)
        return MapTokenState::Damaged;
    const std::string text(plain.begin(), end);
    // An empty text passes this test, but the length check in MapTokenLooksValid then refuses it.
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (!printable || !MapTokenLooksValid(text))
        return MapTokenState::Damaged;
    if (token)
        *token = text;
    return MapTokenState::Read;
}

std::string MapTokenUserName() {
    WCHAR name[257];
    DWORD size = 257;
    if (!GetUserNameW(name, &size))
        return {};
    std::string bytes;
    // On success size counts the terminating zero, so "ab" gives the six bytes 61 00 62 00 00 00.
    for (DWORD i = 0; i < size; ++i) {
        bytes += static_cast<char>(name[i] & 0xFF);
        bytes += static_cast<char>(name[i] >> 8);
    }
    return bytes;
}
