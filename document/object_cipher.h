// Decryption of one object's stream data or string: the object's own key made from the file key
// and its number and generation, then RC4 or AES in CBC mode (the first 16 bytes the IV, padding
// removed). Also the bare ciphers, which the key derivation uses as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace CorExtract {

enum class CipherMethod {
    none,    // stored as they are
    rc4,     // RC4 under the object's key
    aes128,  // AES-128-CBC under the object's key
    aes256,  // AES-256-CBC under the file key itself
};

// The object's data decrypted. AES data shorter than one block give nothing; padding that is not
// well formed is left in place.
std::vector<uint8_t> decrypt_object_bytes(CipherMethod method, const std::vector<uint8_t>& file_key, int num, int gen,
                                          const uint8_t* data, size_t size);

// The object's key of revisions 2 to 4 (MD5 of the file key, number, generation and, for AES,
// "sAlT"), at most 16 bytes.
std::vector<uint8_t> object_key(const std::vector<uint8_t>& file_key, int num, int gen, bool aes);

std::vector<uint8_t> rc4(const uint8_t* key, size_t key_size, const uint8_t* data, size_t size);
// Key of 16 or 32 bytes, IV of 16, data a whole number of blocks (a rest is dropped); no padding.
std::vector<uint8_t> aes_cbc_decrypt(const uint8_t* key, size_t key_size, const uint8_t* iv, const uint8_t* data,
                                     size_t size);
std::vector<uint8_t> aes128_cbc_encrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* data, size_t size);

}  // namespace CorExtract
