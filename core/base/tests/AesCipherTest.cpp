/*
 * Checks the AES-256 cipher against a published block vector, against its own inverse and against
 * the openssl program. Each test makes contexts for one direction through Ready, enciphers or
 * deciphers with them, and compares bytes or result codes. Hex helpers turn the vectors into bytes
 * and the results back into text, so a failure prints readable values. The CBC tests depend on a
 * zero starting vector and on padding whose bytes each hold the padding's length.
 */
#include "core/base/AesCipher.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Takes two digits a byte; an odd last digit is dropped, and stoi throws when a pair doesn't start
// with a hex digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes lower case, which the expected strings must match.
std::string ToHex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

const std::vector<uint8_t> kFipsKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// Uses EXPECT because ASSERT returns without a value, which a function returning a context can't
// do. A failed set-up is reported and the test goes on.
AesContext Ready(int direction, const uint8_t* key) {
    AesContext ctx;
    EXPECT_EQ(AesInit(&ctx, direction, key), 0);
    return ctx;
}

}  // namespace

TEST(AesCipher, BlockMatchesFips197AppendixC3) {
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    AesContext enc = Ready(kAesEncrypt, kFipsKey.data());
    uint8_t out[16];
    ASSERT_TRUE(AesEncryptBlock(&enc, plain.data(), out));
    EXPECT_EQ(ToHex(out, 16), "8ea2b7ca516745bfeafc49904b496089");
    AesContext dec = Ready(kAesDecrypt, kFipsKey.data());
    uint8_t back[16];
    ASSERT_TRUE(AesDecryptBlock(&dec, out, back));
    EXPECT_EQ(ToHex(back, 16), "00112233445566778899aabbccddeeff");
}

TEST(AesCipher, FirstCbcBlockIsTheBlockCipherOfThePlainBlock) {
    // With the zero vector the first CBC block is the plain block enciphered alone.
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    AesContext enc = Ready(kAesEncrypt, kFipsKey.data());
    uint8_t out[32];
    // 16 bytes give 32, as a full last block is followed by a whole block of padding; only the
    // first block is compared.
    ASSERT_EQ(AesCbcEncrypt(&enc, plain.data(), 16, out), 32);
    EXPECT_EQ(ToHex(out, 16), "8ea2b7ca516745bfeafc49904b496089");
}

TEST(AesCipher, PaddingFillsToTheNextBlock) {
    struct Case {
        const char* name;
        int length;
        int cipherLength;
        int padByte;
    };
    // The pad byte equals the number of bytes added: 86 + 10 = 96, 96 + 16 = 112 and 1 + 15 = 16.
    const Case cases[] = {{"86 bytes", 86, 96, 10}, {"96 bytes", 96, 112, 16}, {"1 byte", 1, 16, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> plain(c.length, 0x41);
        std::vector<uint8_t> cipher(c.cipherLength);
        AesContext enc = Ready(kAesEncrypt, MapTokenKey());
        ASSERT_EQ(AesCbcEncrypt(&enc, plain.data(), c.length, cipher.data()), c.cipherLength);
        // Undo the chaining of the last block by hand to see its padding.
        AesContext dec = Ready(kAesDecrypt, MapTokenKey());
        uint8_t last[16];
        ASSERT_TRUE(AesDecryptBlock(&dec, cipher.data() + c.cipherLength - 16, last));
        // CBC mixes each plain block with the cipher block before it, so XOR with that block
        // brings the plain bytes back. A single block has only the zero vector before it.
        for (int i = 0; i < 16; ++i)
            last[i] ^= c.cipherLength > 16 ? cipher[c.cipherLength - 32 + i] : 0;
        // For 86 bytes this checks positions 6 to 15, each of which must hold 10.
        for (int i = 16 - c.padByte; i < 16; ++i)
            EXPECT_EQ(last[i], c.padByte);
        std::vector<uint8_t> back(c.cipherLength);
        // Reuses the context that deciphered the single block, so that call must not have
        // disturbed the chaining.
        ASSERT_EQ(AesCbcDecrypt(&dec, cipher.data(), c.cipherLength, back.data()), c.length);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + c.length), plain);
    }
}

TEST(AesCipher, ResultCodes) {
    AesContext bad;
    // Direction 2 is neither encrypt nor decrypt. The failed set-up must also leave the context
    // marked, so that the later calls answer "not ready".
    EXPECT_EQ(AesInit(&bad, 2, kFipsKey.data()), kAesBadDirection);
    uint8_t in[32] = {};
    uint8_t out[48];
    EXPECT_EQ(AesCbcEncrypt(&bad, in, 16, out), kAesNotReady);
    EXPECT_EQ(AesCbcDecrypt(&bad, in, 16, out), kAesNotReady);

    AesContext noKey;
    EXPECT_EQ(AesInit(&noKey, kAesEncrypt, nullptr), kAesNoKey);
    EXPECT_EQ(AesCbcEncrypt(&noKey, in, 16, out), kAesNotReady);

    AesContext enc = Ready(kAesEncrypt, kFipsKey.data());
    // The two mismatches differ: deciphering with an encrypt context has its own code, while
    // enciphering with a decrypt context counts as not ready.
    EXPECT_EQ(AesCbcDecrypt(&enc, in, 16, out), kAesNotForDecrypt);
    EXPECT_EQ(AesCbcEncrypt(&enc, nullptr, 16, out), 0);
    // Empty input gives 0 and not a block of pure padding.
    EXPECT_EQ(AesCbcEncrypt(&enc, in, 0, out), 0);

    AesContext dec = Ready(kAesDecrypt, kFipsKey.data());
    EXPECT_EQ(AesCbcEncrypt(&dec, in, 16, out), kAesNotReady);
    EXPECT_EQ(AesCbcDecrypt(&dec, in, 0, out), 0);
    // Cipher text comes in whole blocks of 16, so 15 bytes can't be valid.
    EXPECT_EQ(AesCbcDecrypt(&dec, in, 15, out), kAesBadInput);
}

TEST(AesCipher, BadPaddingIsRefused) {
    struct Case {
        const char* name;
        uint8_t lastByte;
    };
    // A valid last byte is 1 to 16 and is repeated that many times. With 3, the two bytes before
    // it are 13 and 14, so the run doesn't match.
    for (const Case& c : {Case{"zero", 0}, Case{"above 16", 17}, Case{"mismatched run", 3}}) {
        SCOPED_TRACE(c.name);
        // Encipher a raw block whose plain last byte is chosen, by enciphering the block alone.
        uint8_t plain[16];
        for (int i = 0; i < 16; ++i)
            plain[i] = static_cast<uint8_t>(i);
        plain[15] = c.lastByte;
        AesContext enc = Ready(kAesEncrypt, kFipsKey.data());
        uint8_t cipher[16];
        // The block call adds no padding, so the chosen last byte is what CBC deciphering finds.
        ASSERT_TRUE(AesEncryptBlock(&enc, plain, cipher));
        AesContext dec = Ready(kAesDecrypt, kFipsKey.data());
        uint8_t out[16];
        EXPECT_EQ(AesCbcDecrypt(&dec, cipher, 16, out), kAesBadInput);
    }
}

TEST(AesCipher, AgreesWithOpensslEnc) {
    if (!fixtures::HaveProgram("openssl"))
        GTEST_SKIP() << "openssl not installed";
    const std::string text = "pk.eyJ1IjoiZXhhbXBsZSIsImEiOiJjbGV4YW1wbGUifQ.a-token-for-the-cipher-test_0123456789";
    const auto dir = fixtures::ScratchDir("aes-openssl");
    const auto plainPath = dir / "plain.bin";
    std::ofstream(plainPath, std::ios::binary) << text;
    const std::string keyHex = ToHex(MapTokenKey(), kAesKeyBytes);
    // Given a raw key and vector, openssl writes no salt header, and it pads by default, so its
    // output can be compared byte for byte. The 32 zeros are the 16-byte vector in hex.
    const auto r = fixtures::RunProgram({"openssl", "enc", "-aes-256-cbc", "-K", keyHex, "-iv",
                                         std::string(32, '0'), "-in", plainPath.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    AesContext enc = Ready(kAesEncrypt, MapTokenKey());
    // Padding adds at most 16 bytes.
    std::vector<uint8_t> cipher(text.size() + 16);
    const int n = AesCbcEncrypt(&enc, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()),
                                cipher.data());
    // Comes before n is used as a length: a negative result code turns into a huge size here and
    // stops the test.
    ASSERT_EQ(static_cast<size_t>(n), r.out.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cipher.data()), n), r.out);

    AesContext dec = Ready(kAesDecrypt, MapTokenKey());
    std::vector<uint8_t> back(r.out.size());
    // Deciphers openssl's output, not our own, so the two directions can't hide a shared mistake.
    ASSERT_EQ(AesCbcDecrypt(&dec, reinterpret_cast<const uint8_t*>(r.out.data()), static_cast<int>(r.out.size()),
                            back.data()),
              static_cast<int>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), text.size()), text);
}
