/*
 * Turns the encrypted bytes of one object into plain ones with nettle's MD5, RC4 and AES.
 * decrypt_object_bytes picks the path: RC4 and AES-128 first derive a key through object_key,
 * AES-256 uses the file key as it is, and the AES paths then strip padding. The cipher functions
 * keep no state between calls and report an unusable key as an empty vector.
 */
#include "document/object_cipher.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>

#include <algorithm>
#include <cstring>

namespace CorExtract {

std::vector<uint8_t> object_key(const std::vector<uint8_t>& file_key, int num, int gen, bool aes) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, file_key.size(), file_key.data());
    // Low byte first, three bytes of number and two of generation: object 258 is hashed as 02 01
    // 00.
    const uint8_t id[5] = {static_cast<uint8_t>(num), static_cast<uint8_t>(num >> 8), static_cast<uint8_t>(num >> 16),
                           static_cast<uint8_t>(gen), static_cast<uint8_t>(gen >> 8)};
    md5_update(&ctx, sizeof(id), id);
    if (aes) md5_update(&ctx, 4, reinterpret_cast<const uint8_t*>("sAlT"));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof(digest), digest);
    // A 5-byte file key gives a 10-byte object key; a 16-byte one would give 21 and is held to the
    // 16 bytes MD5 yields.
    return std::vector<uint8_t>(digest, digest + std::min<size_t>(file_key.size() + 5, MD5_DIGEST_SIZE));
}

std::vector<uint8_t> rc4(const uint8_t* key, size_t key_size, const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(size);
    // An empty result for a bad key length looks the same to the caller as one for empty data.
    if (key_size < ARCFOUR_MIN_KEY_SIZE || key_size > ARCFOUR_MAX_KEY_SIZE) return {};
    arcfour_ctx ctx;
    arcfour_set_key(&ctx, key_size, key);
    if (size) arcfour_crypt(&ctx, size, out.data(), data);
    return out;
}

std::vector<uint8_t> aes_cbc_decrypt(const uint8_t* key, size_t key_size, const uint8_t* iv_in, const uint8_t* data,
                                     size_t size) {
    // Only whole blocks are decrypted: of 35 bytes, the last 3 are dropped.
    size -= size % AES_BLOCK_SIZE;
    std::vector<uint8_t> out(size);
    if (size == 0) return out;
    uint8_t iv[AES_BLOCK_SIZE];
    // nettle updates the IV as it goes, so it works on a copy and the caller's bytes stay
    // unchanged.
    std::memcpy(iv, iv_in, sizeof(iv));
    if (key_size == AES256_KEY_SIZE) {
        aes256_ctx ctx;
        aes256_set_decrypt_key(&ctx, key);
        cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), AES_BLOCK_SIZE, iv, size, out.data(),
                    data);
    } else if (key_size == AES128_KEY_SIZE) {
        aes128_ctx ctx;
        aes128_set_decrypt_key(&ctx, key);
        cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), AES_BLOCK_SIZE, iv, size, out.data(),
                    data);
    } else {
        // Also reached for AES-128 when the file key has fewer than 11 bytes, since object_key
        // then returns fewer than 16.
        return {};
    }
    return out;
}

std::vector<uint8_t> aes128_cbc_encrypt(const uint8_t* key, const uint8_t* iv_in, const uint8_t* data, size_t size) {
    // No padding is added, so a caller whose data do not fill the last block must pad them first
    // or lose the rest.
    size -= size % AES_BLOCK_SIZE;
    std::vector<uint8_t> out(size);
    if (size == 0) return out;
    uint8_t iv[AES_BLOCK_SIZE];
    std::memcpy(iv, iv_in, sizeof(iv));
    aes128_ctx ctx;
    aes128_set_encrypt_key(&ctx, key);
    cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt), AES_BLOCK_SIZE, iv, size, out.data(), data);
    return out;
}

std::vector<uint8_t> decrypt_object_bytes(CipherMethod method, const std::vector<uint8_t>& file_key, int num, int gen,
                                          const uint8_t* data, size_t size) {
    switch (method) {
        case CipherMethod::none:
            return std::vector<uint8_t>(data, data + size);
        case CipherMethod::rc4: {
            const std::vector<uint8_t> key = object_key(file_key, num, gen, false);
            return rc4(key.data(), key.size(), data, size);
        }
        case CipherMethod::aes128:
        case CipherMethod::aes256: {
            if (size < 2 * AES_BLOCK_SIZE) return {};  // an IV and at least the padding block
            std::vector<uint8_t> out;
            if (method == CipherMethod::aes128) {
                const std::vector<uint8_t> key = object_key(file_key, num, gen, true);
                out = aes_cbc_decrypt(key.data(), key.size(), data, data + AES_BLOCK_SIZE, size - AES_BLOCK_SIZE);
            } else {
                // Checked here because aes_cbc_decrypt picks the cipher by key length and would
                // run AES-128 on a 16-byte file key.
                if (file_key.size() != AES256_KEY_SIZE) return {};
                out = aes_cbc_decrypt(file_key.data(), file_key.size(), data, data + AES_BLOCK_SIZE,
                                      size - AES_BLOCK_SIZE);
            }
            // Padding of 1 to 16 bytes, each holding its count; anything else is kept as data.
            if (!out.empty()) {
                // Of 32 bytes ending in five bytes of value 5, 27 remain; a last byte of 0 or
                // above 16 removes nothing. A lone block of sixteen 16s leaves an empty result.
                const uint8_t pad = out.back();
                if (pad >= 1 && pad <= AES_BLOCK_SIZE && pad <= out.size() &&
                    std::all_of(out.end() - pad, out.end(), [pad](uint8_t b) { return b == pad; }))
                    out.resize(out.size() - pad);
            }
            return out;
        }
    }
    return {};
}

}  // namespace CorExtract
