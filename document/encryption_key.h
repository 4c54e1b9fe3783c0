// The file key of the standard security handler: derived from a password and the entries of the
// encryption dictionary, and accepted only when the password checks out against /U (as the user
// password) or /O (as the owner password). Revisions 2 to 4 derive it by MD5 (and RC4 for the
// checks), revisions 5 and 6 by SHA-2 (and AES for the owner and user keys).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

struct StandardSecurityEntries {
    int revision = 0;          // /R
    size_t key_length = 5;     // bytes of the file key, revisions 2 to 4 (5 to 16)
    std::string owner;         // /O
    std::string user;          // /U
    std::string owner_key;     // /OE, revisions 5 and 6
    std::string user_key;      // /UE, revisions 5 and 6
    int32_t permissions = 0;   // /P
    std::string first_id;      // first string of the trailer's /ID
    bool encrypt_metadata = true;
};

// The file key that `password` opens, tried as the user password and then as the owner password;
// empty when it opens neither or the entries are too short to check it against.
std::vector<uint8_t> file_key_for_password(const StandardSecurityEntries& entries, std::string_view password);

// The steps, for tests against independently computed values.
// Revisions 2 to 4: the key from a user password, unchecked.
std::vector<uint8_t> md5_file_key(const StandardSecurityEntries& entries, std::string_view user_password);
// Revisions 2 to 4: the /U value the key gives (of revision 3 and later only the first 16 bytes
// are meaningful).
std::vector<uint8_t> md5_user_entry(const StandardSecurityEntries& entries, const std::vector<uint8_t>& key);
// Revisions 5 and 6: the hash of a password with an 8-byte salt and the 48 bytes of /U (empty
// for the user password's own hashes); 32 bytes.
std::vector<uint8_t> sha_password_hash(int revision, std::string_view password, std::string_view salt,
                                       std::string_view user_entry);

}  // namespace CorExtract
