/*
 * Encrypts and decrypts byte buffers with AES-256 through libcrypto, adding and checking the
 * padding here. AesInit has to succeed first: it sets a context's direction and copies the key,
 * and the CBC routines refuse a context that is not ready. Those routines and the single-block
 * ones all go through RunCipher, which builds a new libcrypto context per call and leaves the
 * AesContext unchanged.
 */
#include "core/base/AesCipher.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Runs libcrypto without its own padding: the padding and its check are ours, so that a bad last block
// gives kAesBadInput rather than a library error.
bool RunCipher(const EVP_CIPHER* cipher, const AesContext* ctx, bool encrypt, const uint8_t* in, int length,
               uint8_t* out) {
    CipherCtx c(EVP_CIPHER_CTX_new());
    if (!c || EVP_CipherInit_ex(c.get(), cipher, nullptr, ctx->key, ctx->iv, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(c.get(), 0);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(c.get(), out, &n, in, length) != 1 || EVP_CipherFinal_ex(c.get(), out + n, &tail) != 1)
        return false;
    // With padding off, whole blocks give exactly as many bytes as went in, so any other count is
    // a failure.
    return n + tail == length;
}

constexpr uint8_t kMapTokenKey[kAesKeyBytes] = {
    0x4b, 0x6f, 0x62, 0x75, 0x9e, 0x21, 0xd3, 0x57, 0x0a, 0xc8, 0x34, 0x7f, 0xe1, 0x62, 0x98, 0x1d,
    0xb5, 0x43, 0x2c, 0xf0, 0x6e, 0x8a, 0x17, 0xd9, 0x50, 0x3b, 0xa4, 0xc6, 0x09, 0x7e, 0x5d, 0xe2,
};

}  // namespace

int AesInit(AesContext* ctx, int direction, const uint8_t* key) {
    // Cleared only at the end, so a bad direction or a null key leaves even a previously ready
    // context unusable.
    ctx->notReady = 1;
    ctx->mode = kAesModeCbc;
    if (direction != kAesEncrypt && direction != kAesDecrypt)
        return kAesBadDirection;
    ctx->direction = direction;
    std::memset(ctx->iv, 0, sizeof ctx->iv);
    ctx->rounds = 14;
    if (!key)
        return kAesNoKey;
    std::memcpy(ctx->key, key, kAesKeyBytes);
    ctx->notReady = 0;
    return 0;
}

int AesCbcEncrypt(AesContext* ctx, const uint8_t* in, int length, uint8_t* out) {
    if (ctx->notReady || ctx->direction != kAesEncrypt)
        return kAesNotReady;
    if (!in || length < 1)
        return 0;
    // At least one padding byte is added: 20 bytes become 32 with twelve bytes of value 12, and 16
    // become 32 with sixteen of value 16.
    const int total = (length / kAesBlockBytes + 1) * kAesBlockBytes;
    std::vector<uint8_t> padded(in, in + length);
    padded.resize(total, static_cast<uint8_t>(total - length));
    if (!RunCipher(EVP_aes_256_cbc(), ctx, true, padded.data(), total, out))
        return kAesNotReady;
    return total;
}

int AesCbcDecrypt(AesContext* ctx, const uint8_t* in, int length, uint8_t* out) {
    if (ctx->notReady)
        return kAesNotReady;
    if (ctx->direction != kAesDecrypt)
        return kAesNotForDecrypt;
    if (!in || length < 1)
        return 0;
    if (length % kAesBlockBytes != 0)
        return kAesBadInput;
    // Decrypted into a temporary, so the caller's buffer stays untouched when the padding is
    // rejected.
    std::vector<uint8_t> plain(length);
    if (!RunCipher(EVP_aes_256_cbc(), ctx, false, in, length, plain.data()))
        return kAesNotReady;
    // The last byte gives the padding count: 32 bytes ending in twelve 12s leave 20.
    const int pad = plain[length - 1];
    if (pad < 1 || pad > kAesBlockBytes)
        return kAesBadInput;
    for (int i = length - pad; i < length; ++i)
        if (plain[i] != pad)
            return kAesBadInput;
    std::memcpy(out, plain.data(), length - pad);
    return length - pad;
}

bool AesEncryptBlock(const AesContext* ctx, const uint8_t in[kAesBlockBytes], uint8_t out[kAesBlockBytes]) {
    // ECB uses no vector, and the direction is passed here rather than read from the context.
    return RunCipher(EVP_aes_256_ecb(), ctx, true, in, kAesBlockBytes, out);
}

bool AesDecryptBlock(const AesContext* ctx, const uint8_t in[kAesBlockBytes], uint8_t out[kAesBlockBytes]) {
    return RunCipher(EVP_aes_256_ecb(), ctx, false, in, kAesBlockBytes, out);
}

const uint8_t* MapTokenKey() { return kMapTokenKey; }
