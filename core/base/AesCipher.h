#pragma once
// AES-256 in CBC mode with PKCS#7 padding and an all-zero vector, the cipher that protects the stored
// map token. libcrypto does the cipher; these routines keep the small interface and the negative
// result codes the token's readers and writers test for. Every call starts again from the zero
// vector: chaining never continues across calls.

#include <cstdint>

constexpr int kAesKeyBytes = 32;
constexpr int kAesBlockBytes = 16;
constexpr int kAesModeCbc = 1;
constexpr int kAesEncrypt = 0;
constexpr int kAesDecrypt = 1;

constexpr int kAesBadDirection = -2;
constexpr int kAesNoKey = -4;
constexpr int kAesNotReady = -5;
constexpr int kAesNotForDecrypt = -6;
constexpr int kAesBadInput = -7;

// One per operation, owned by the caller. The key schedule is libcrypto's; the record keeps the key.
struct AesContext {
    int32_t notReady = 1;
    int32_t mode = 0;
    int32_t direction = 0;
    uint8_t iv[kAesBlockBytes] = {};
    int32_t rounds = 0;
    uint8_t key[kAesKeyBytes] = {};
};

// 0, kAesBadDirection (context stays not ready) or kAesNoKey.
int AesInit(AesContext* ctx, int direction, const uint8_t* key);

// Output length ((length / 16 + 1) * 16, the buffer must hold it), 0 for no input, kAesNotReady when
// the context is not ready or set up for decryption.
int AesCbcEncrypt(AesContext* ctx, const uint8_t* in, int length, uint8_t* out);

// Plain length, 0 for no input, kAesNotReady, kAesNotForDecrypt, or kAesBadInput for a length that is
// not a multiple of 16 or bad padding. The output buffer must hold length bytes.
int AesCbcDecrypt(AesContext* ctx, const uint8_t* in, int length, uint8_t* out);

// The FIPS-197 forward and inverse cipher of one block under the context's key.
bool AesEncryptBlock(const AesContext* ctx, const uint8_t in[kAesBlockBytes], uint8_t out[kAesBlockBytes]);
bool AesDecryptBlock(const AesContext* ctx, const uint8_t in[kAesBlockBytes], uint8_t out[kAesBlockBytes]);

// The program's fixed key for the stored map token.
const uint8_t* MapTokenKey();
