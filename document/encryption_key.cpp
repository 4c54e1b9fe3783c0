/*
 * Turns a password into the file key along one of two paths picked by revision, after the entry
 * lengths are checked, because the helpers copy and slice fixed ranges. The MD5 path computes a
 * candidate key first and proves it by rebuilding the user entry; an owner password is first
 * turned into a user password and takes the same test. The SHA path proves the password by one
 * salted hash, then uses a second to decrypt the stored file key. An empty vector means that no
 * key was found.
 */
#include "document/encryption_key.h"

#include <nettle/md5.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

#include "document/object_cipher.h"

namespace CorExtract {

namespace {

// Serves twice: it fills up short passwords, and md5_user_entry encrypts or hashes it as the known
// input of the password check.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Bytes of the file key of revisions 2 to 4: 5 for revision 2, else /Length's (40 to 128 bits).
size_t md5_key_length(const StandardSecurityEntries& e) {
    // The upper bound keeps the length within the 16-byte MD5 digest from which the key is cut: a
    // key_length of 32 gives 16, and 0 gives 5.
    return e.revision == 2 ? 5 : std::clamp<size_t>(e.key_length, 5, 16);
}

const uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A password of revisions 2 to 4: its first 32 bytes, filled up from the padding string.
std::vector<uint8_t> padded_password(std::string_view password) {
    std::vector<uint8_t> out(bytes_of(password), bytes_of(password) + std::min<size_t>(password.size(), 32));
    // A 5-byte password takes the first 27 padding bytes, an empty one takes all 32, and one of 32
    // or more takes none.
    out.insert(out.end(), kPadding, kPadding + (32 - out.size()));
    return out;
}

std::vector<uint8_t> sha256_of(std::string_view a, std::string_view b, std::string_view c) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, a.size(), bytes_of(a));
    sha256_update(&ctx, b.size(), bytes_of(b));
    sha256_update(&ctx, c.size(), bytes_of(c));
    std::vector<uint8_t> out(SHA256_DIGEST_SIZE);
    sha256_digest(&ctx, out.size(), out.data());
    return out;
}

// One SHA-2 digest of data, through the hash's nettle functions.
template <class Ctx>
std::vector<uint8_t> digest_of(void (*init)(Ctx*), void (*update)(Ctx*, size_t, const uint8_t*),
                               void (*digest)(Ctx*, size_t, uint8_t*), size_t size, const std::vector<uint8_t>& data) {
    Ctx ctx;
    init(&ctx);
    update(&ctx, data.size(), data.data());
    std::vector<uint8_t> out(size);
    digest(&ctx, out.size(), out.data());
    return out;
}

std::string_view view_of(const std::vector<uint8_t>& v) {
    return std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
}

// The candidate is written to key before the check, so key is filled even when this returns false
// and counts only after true.
bool md5_user_password_opens(const StandardSecurityEntries& e, std::string_view password, std::vector<uint8_t>& key) {
    key = md5_file_key(e, password);
    const std::vector<uint8_t> expected = md5_user_entry(e, key);
    // md5_user_entry returns 32 bytes for revision 2 but 16 for later ones, so asking for 32 there
    // would fail the size test.
    const size_t compared = e.revision == 2 ? 32 : 16;
    return expected.size() >= compared && e.user.size() >= compared &&
           std::memcmp(expected.data(), e.user.data(), compared) == 0;
}

// The owner password unlocks /O, which holds the user password encrypted under a key made from it.
std::vector<uint8_t> md5_user_password_from_owner(const StandardSecurityEntries& e, std::string_view owner_password) {
    const std::vector<uint8_t> padded = padded_password(owner_password);
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, padded.size(), padded.data());
    md5_digest(&ctx, sizeof(digest), digest);
    const size_t n = md5_key_length(e);
    if (e.revision >= 3) {
        for (int i = 0; i < 50; ++i) {
            md5_init(&ctx);
            md5_update(&ctx, n, digest);
            md5_digest(&ctx, sizeof(digest), digest);
        }
    }
    // Reads exactly 32 bytes of /O, which relies on the length check in file_key_for_password.
    std::vector<uint8_t> user(bytes_of(e.owner), bytes_of(e.owner) + 32);
    if (e.revision == 2) return rc4(digest, n, user.data(), user.size());
    // RC4 is its own inverse, so running the same twenty keys again, the digest XORed with 19 down
    // to 0, takes the encryption off.
    for (int i = 19; i >= 0; --i) {
        uint8_t key[MD5_DIGEST_SIZE];
        for (size_t k = 0; k < n; ++k) key[k] = static_cast<uint8_t>(digest[k] ^ i);
        user = rc4(key, n, user.data(), user.size());
    }
    // Still padded to 32 bytes; padded_password leaves that length unchanged when the key is
    // derived from it.
    return user;
}

std::vector<uint8_t> sha_file_key(const StandardSecurityEntries& e, std::string_view password) {
    // Passwords of these revisions are UTF-8 of at most 127 bytes; the empty one needs no
    // normalisation.
    password = password.substr(0, std::min<size_t>(password.size(), 127));
    // Both entries share one layout: a 32-byte hash, the validation salt in bytes 32 to 39 and the
    // key salt in bytes 40 to 47.
    const std::string_view u(e.user), o(e.owner);
    static const uint8_t zero_iv[16] = {};
    // As the user password: the hash with the validation salt matches /U's first 32 bytes.
    if (sha_password_hash(e.revision, password, u.substr(32, 8), {}) ==
        std::vector<uint8_t>(bytes_of(u), bytes_of(u) + 32)) {
        // The key salt gives a different hash from the one stored in /U, and that hash is the AES
        // key for the file key held in /UE.
        const std::vector<uint8_t> k = sha_password_hash(e.revision, password, u.substr(40, 8), {});
        return aes_cbc_decrypt(k.data(), k.size(), zero_iv, bytes_of(e.user_key), 32);
    }
    // Owner hashes also cover the first 48 bytes of /U, which ties /O to that user entry; bytes
    // beyond 48 would change the hash and are cut off.
    if (sha_password_hash(e.revision, password, o.substr(32, 8), u.substr(0, 48)) ==
        std::vector<uint8_t>(bytes_of(o), bytes_of(o) + 32)) {
        const std::vector<uint8_t> k = sha_password_hash(e.revision, password, o.substr(40, 8), u.substr(0, 48));
        return aes_cbc_decrypt(k.data(), k.size(), zero_iv, bytes_of(e.owner_key), 32);
    }
    return {};
}

}  // namespace

std::vector<uint8_t> md5_file_key(const StandardSecurityEntries& e, std::string_view user_password) {
    const size_t n = md5_key_length(e);
    const std::vector<uint8_t> padded = padded_password(user_password);
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, padded.size(), padded.data());
    md5_update(&ctx, std::min<size_t>(e.owner.size(), 32), bytes_of(e.owner));
    // The permissions are hashed low byte first whatever the host's byte order: -4 goes in as FC
    // FF FF FF.
    const uint32_t p = static_cast<uint32_t>(e.permissions);
    const uint8_t p_bytes[4] = {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p >> 16),
                                static_cast<uint8_t>(p >> 24)};
    md5_update(&ctx, 4, p_bytes);
    md5_update(&ctx, e.first_id.size(), bytes_of(e.first_id));
    // The flag is part of the key: from revision 4 on, a wrong encrypt_metadata value gives
    // another key and the password check fails.
    if (e.revision >= 4 && !e.encrypt_metadata) {
        const uint8_t all_ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        md5_update(&ctx, 4, all_ones);
    }
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof(digest), digest);
    if (e.revision >= 3) {
        // Each round feeds back only the n bytes that can become the key, so with n at 5 the other
        // 11 digest bytes are dropped.
        for (int i = 0; i < 50; ++i) {
            md5_init(&ctx);
            md5_update(&ctx, n, digest);
            md5_digest(&ctx, sizeof(digest), digest);
        }
    }
    return std::vector<uint8_t>(digest, digest + n);
}

std::vector<uint8_t> md5_user_entry(const StandardSecurityEntries& e, const std::vector<uint8_t>& key) {
    if (e.revision == 2) return rc4(key.data(), key.size(), kPadding, sizeof(kPadding));
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, sizeof(kPadding), kPadding);
    md5_update(&ctx, e.first_id.size(), bytes_of(e.first_id));
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof(digest), digest);
    std::vector<uint8_t> value = rc4(key.data(), key.size(), digest, sizeof(digest));
    // With the pass above this makes twenty. Each starts from a fresh copy of key, so the XORs do
    // not add up: a key byte 0x10 is 0x13 in pass 3.
    for (int i = 1; i <= 19; ++i) {
        std::vector<uint8_t> k(key);
        for (uint8_t& b : k) b = static_cast<uint8_t>(b ^ i);
        value = rc4(k.data(), k.size(), value.data(), value.size());
    }
    return value;
}

std::vector<uint8_t> sha_password_hash(int revision, std::string_view password, std::string_view salt,
                                       std::string_view user_entry) {
    std::vector<uint8_t> k = sha256_of(password, salt, user_entry);
    // Revision 5 uses the plain SHA-256 of password, salt and user entry; the rounds below belong
    // to revision 6.
    if (revision < 6) return k;
    // Rounds of AES-128 over 64 copies of password, hash and /U, each then hashed by the SHA-2
    // that the sum of the result's first 16 bytes picks; at least 64 rounds, then until the last
    // byte of the round's output allows stopping.
    std::vector<uint8_t> block;
    for (int round = 0;; ++round) {
        block.clear();
        for (int copy = 0; copy < 64; ++copy) {
            block.insert(block.end(), bytes_of(password), bytes_of(password) + password.size());
            block.insert(block.end(), k.begin(), k.end());
            block.insert(block.end(), bytes_of(user_entry), bytes_of(user_entry) + user_entry.size());
        }
        // The first 16 bytes of k are the AES key and the next 16 the IV, so k must hold at least
        // 32. The 64 copies make the size a multiple of 16 whatever the password length: an empty
        // password, a 32-byte k and no user entry give 2048 bytes.
        const std::vector<uint8_t> e = aes128_cbc_encrypt(k.data(), k.data() + 16, block.data(), block.size());
        unsigned sum = 0;
        // Since 256 leaves remainder 1 when divided by 3, this byte sum has the same remainder as
        // the 16 bytes read as one big number.
        for (int i = 0; i < 16; ++i) sum += e[static_cast<size_t>(i)];
        switch (sum % 3) {
            case 0: k = digest_of<sha256_ctx>(sha256_init, sha256_update, sha256_digest, SHA256_DIGEST_SIZE, e); break;
            case 1: k = digest_of<sha512_ctx>(sha384_init, sha384_update, sha384_digest, SHA384_DIGEST_SIZE, e); break;
            default: k = digest_of<sha512_ctx>(sha512_init, sha512_update, sha512_digest, SHA512_DIGEST_SIZE, e); break;
        }
        // round counts from 0, so the 64th round is the first that may stop, when the last byte is
        // at most 32. The limit grows by one each round and reaches 255 at round 286, which bounds
        // the loop.
        if (round >= 63 && e.back() <= round + 1 - 32) break;
    }
    // The last round may leave 48 or 64 bytes; only the first 32 are the hash.
    k.resize(32);
    return k;
}

std::vector<uint8_t> file_key_for_password(const StandardSecurityEntries& e, std::string_view password) {
    if (e.revision >= 2 && e.revision <= 4) {
        if (e.owner.size() < 32 || e.user.size() < (e.revision == 2 ? 32u : 16u)) return {};
        std::vector<uint8_t> key;
        if (md5_user_password_opens(e, password, key)) return key;
        const std::vector<uint8_t> user = md5_user_password_from_owner(e, password);
        // A wrong owner password still yields 32 bytes from /O, so the result must pass the user
        // check before its key is accepted.
        if (md5_user_password_opens(e, view_of(user), key)) return key;
        return {};
    }
    if (e.revision == 5 || e.revision == 6) {
        // The slices in sha_file_key reach byte 48 of /O and /U, and 32 bytes of /OE or /UE are
        // decrypted.
        if (e.owner.size() < 48 || e.user.size() < 48 || e.owner_key.size() < 32 || e.user_key.size() < 32) return {};
        return sha_file_key(e, password);
    }
    return {};
}

}  // namespace CorExtract
