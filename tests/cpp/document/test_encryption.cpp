// Decryption: the file keys against values another implementation computed (the /O, /U, /OE,
// /UE entries and keys below were written by qpdf for the user password "user" and the owner
// password "owner"), the bare ciphers against published vectors, and hostile /Encrypt
// dictionaries that must be refused without reading out of bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/dict_text.h"
#include "document/encryption_key.h"
#include "document/object_cipher.h"
#include "document/object_text_strings.h"
#include "document/security_handler.h"
#include "pdf_fixture.h"

using namespace CorExtract;
using namespace corvane_test;

namespace {

// Turns pairs of hex digits into raw bytes: "7f" becomes the single byte 127. The loop needs two
// digits for each step, so an odd last digit is dropped, and std::stoi throws when a pair does not
// start with a number.
std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes the high four bits first and in lower case, so 0xBB gives "bb". Expected values in these
// tests must be lower case too, as they are compared as text.
std::string hex(const std::vector<uint8_t>& v) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : v) {
        out.push_back(d[b >> 4]);
        out.push_back(d[b & 15]);
    }
    return out;
}

// Kept as hex digits: 32 of them stand for 16 bytes, and unhex must be applied before it serves as
// a file identifier.
const std::string kId = "31415926535897932384626433832795";

}  // namespace

// Each row goes through file_key_for_password with both right passwords, then with wrong ones,
// then with shortened entries. An empty result is how that function reports a refusal.
TEST(EncryptionKey, FileKeysOfEachRevisionMatchAnotherImplementation) {
    // Entries and keys are held as hex text. The length is in bits here but in bytes in
    // StandardSecurityEntries, so the 40 of the first row becomes 5, matching the ten digits of
    // its file key.
    struct Case {
        const char* name;
        int revision;
        int length_bits;
        const char* owner;
        const char* user;
        const char* owner_key;
        const char* user_key;
        const char* file_key;
    };
    // /O and /U are 32 bytes up to revision 4 and 48 bytes from revision 5. The revision 3 and 4
    // rows share their entries and their key, which pins that both revisions derive the same key
    // from the same input.
    const Case cases[] = {
        {"RC4 40, revision 2", 2, 40, "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
         "2aa12f26bcf1a217c0f1ee491745f646671475ae85bddf3e3c1a45a8457391cb", "", "", "ee4fd3a223"},
        {"RC4 128, revision 3", 3, 128, "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
         "763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4", "", "",
         "55831911f0f2b9a08ac3cbcc766166db"},
        {"AES-128, revision 4", 4, 128, "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
         "763f954d16622015ee88b60b3eb8f7590122456a91bae5134273a6db134c87c4", "", "",
         "55831911f0f2b9a08ac3cbcc766166db"},
        {"AES-256, revision 5", 5, 256,
         "07da31fdf6648431fcc5e438627f131e60e4ebe251e14beab66944f9a1b9e2119880d14088269d5c5952fdee6161f685",
         "95bbc7bf166473685f795758a59bb5f2a8573a69eb4ae11c8228a3fa82cd3aa4c4821d8adbf4a49224319031486f3ec2",
         "b80bdb9e49ad869ef707ec746609bb7ca1b4ff9c635ff06f2b46007931b65d56",
         "685a4da9c65f12614b465a6da05b1e0f353b51ae2cf15ebd9b64a21c72b9453f",
         "535113f152688a10f9408f067fd454853d7c44863bb0772b68a42b1147e37b47"},
        {"AES-256, revision 6", 6, 256,
         "be4d5a9ad288b58146c097a6ed5a1ec20669ef27a8e9d3b9dfb4ba727e9fe8307dec27e13bd78d38a19a2eb5272db7b1",
         "4f01a2d3d7d708a59a9dc07e7d60f12417ce05ac5921c7441a51506eabfd17102dbe4c2e0f5d306479bd7cc0896a692e",
         "579ac087a0e4e4fcd58280df6558758019f6ac6d9ce56cd3fb8fd851f9fa9859",
         "22aa6f4e64c68a66378fd34c14488d0c6ef747ba8328ac98883c6da8624f7eac",
         "79a0c89cae6ec2e3a4d244b5e7de52fc65fa174bd1bfbe8eb7b62251f7defd5c"},
    };
    for (const Case& c : cases) {
        StandardSecurityEntries e;
        e.revision = c.revision;
        e.key_length = static_cast<size_t>(c.length_bits / 8);
        e.owner = unhex(c.owner);
        e.user = unhex(c.user);
        e.owner_key = unhex(c.owner_key);
        e.user_key = unhex(c.user_key);
        // Up to revision 4 the permissions and the first identifier are hashed into the file key,
        // so they must be the values the entries were written with; another value would make the
        // right password fail.
        e.permissions = -4;
        e.first_id = unhex(kId);
        EXPECT_EQ(hex(file_key_for_password(e, "user")), c.file_key) << c.name;
        // Both passwords must lead to one file key, since the document's data is encrypted only
        // once.
        EXPECT_EQ(hex(file_key_for_password(e, "owner")), c.file_key) << c.name << " (owner)";
        EXPECT_TRUE(file_key_for_password(e, "").empty()) << c.name;
        // The right password with one more character: matching a prefix is not enough.
        EXPECT_TRUE(file_key_for_password(e, "users").empty()) << c.name;
        // Entries cut short are refused, not read past.
        StandardSecurityEntries cut = e;
        // One byte under what the password check needs: 48 bytes from revision 5, and the 16 bytes
        // of /U that revisions 3 and 4 compare.
        cut.user.resize(c.revision >= 5 ? 47 : 15);
        EXPECT_TRUE(file_key_for_password(cut, "user").empty()) << c.name;
        // Starting again from the full entries leaves one entry short at a time, so each refusal
        // has a single cause.
        cut = e;
        // At 40 bytes a revision 5 or 6 owner entry lacks its last 8, the key salt; 31 is one
        // short of the older 32. The user password is tried, so a short /O must be refused even
        // then.
        cut.owner.resize(c.revision >= 5 ? 40 : 31);
        EXPECT_TRUE(file_key_for_password(cut, "user").empty()) << c.name;
        // Only these revisions store the file key itself, wrapped in 32 bytes, so 31 cannot be
        // unwrapped.
        if (c.revision >= 5) {
            cut = e;
            cut.user_key.resize(31);
            EXPECT_TRUE(file_key_for_password(cut, "user").empty()) << c.name;
        }
    }
}

TEST(ObjectCipher, CiphersMatchPublishedVectors) {
    // RC4: key "Key", plaintext "Plaintext".
    const std::string key = "Key", plain = "Plaintext";
    // RC4 is a stream cipher: nine bytes in give nine bytes out, and the same call both encrypts
    // and decrypts.
    EXPECT_EQ(hex(rc4(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                      reinterpret_cast<const uint8_t*>(plain.data()), plain.size())),
              "bbf316e8d940af0ad3");
    // AES-128 (FIPS-197 C.1) as one CBC block under a zero IV, both ways.
    const std::string k = unhex("000102030405060708090a0b0c0d0e0f"), p = unhex("00112233445566778899aabbccddeeff");
    // CBC mixes the IV into the first block, so with zeros the result is that of the bare block
    // cipher, which is what the published vectors give.
    const uint8_t iv[16] = {};
    const auto* kb = reinterpret_cast<const uint8_t*>(k.data());
    const std::vector<uint8_t> c = aes128_cbc_encrypt(kb, iv, reinterpret_cast<const uint8_t*>(p.data()), p.size());
    EXPECT_EQ(hex(c), "69c4e0d86a7b0430d8cdb78070b4c55a");
    // Comparing with the whole plaintext pins that aes_cbc_decrypt returns the blocks as they are.
    // Its last byte, ff, would be no valid padding length.
    EXPECT_EQ(hex(aes_cbc_decrypt(kb, 16, iv, c.data(), c.size())), hex(std::vector<uint8_t>(p.begin(), p.end())));
    // AES-256 (FIPS-197 C.3).
    const std::string k256 = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const std::string c256 = unhex("8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(hex(aes_cbc_decrypt(reinterpret_cast<const uint8_t*>(k256.data()), 32, iv,
                                  reinterpret_cast<const uint8_t*>(c256.data()), c256.size())),
              hex(std::vector<uint8_t>(p.begin(), p.end())));
    // Object data too short for an IV and a block, and a key of the wrong size, give nothing.
    const std::vector<uint8_t> file_key(16, 7);
    // The IV array merely serves as 16 bytes of data here: enough for an IV, with no block after
    // it.
    EXPECT_TRUE(decrypt_object_bytes(CipherMethod::aes128, file_key, 1, 0, iv, 16).empty());
    EXPECT_TRUE(decrypt_object_bytes(CipherMethod::aes256, file_key, 1, 0, c.data(), 0).empty());
    // 48 bytes make an IV and two whole blocks, so the length is fine and the 16-byte key, where
    // AES-256 takes 32, is the reason for the refusal.
    std::vector<uint8_t> block(48, 1);
    EXPECT_TRUE(decrypt_object_bytes(CipherMethod::aes256, file_key, 1, 0, block.data(), block.size()).empty());
}

TEST(ObjectTextStrings, StringsAreMappedAndEverythingElseKept) {
    // Despite its name this adds one to each byte, so a changed string is easy to tell from a kept
    // one: "ab", 61 62, becomes 62 63.
    const auto upper = [](const std::vector<uint8_t>& s) {
        std::vector<uint8_t> out(s);
        for (uint8_t& b : out) b = static_cast<uint8_t>(b + 1);
        return out;
    };
    struct Case {
        const char* text;
        const char* want;
    };
    // Mapped strings come back as upper-case hex, which needs no escapes whatever bytes the
    // mapping gives. In the second row the text decodes to a)b(c), 61 29 62 28 63 29, and each
    // byte goes up by one. Names, comments and a string that never closes stay as written.
    const Case cases[] = {
        {"<< /T (ab) /H <6162> /N /Name >>", "<< /T <6263> /H <6263> /N /Name >>"},
        {"<< /T (a\\)b(c)) >>", "<< /T <622A6329642A> >>"},
        {"[ (x) % (not a string)\n (y) ]", "[ <79> % (not a string)\n <7A> ]"},
        {"<< /T (never closes >>", "<< /T (never closes >>"},
        {"<< /A << /B <> >> >>", "<< /A << /B <> >> >>"},
    };
    for (const Case& c : cases) EXPECT_EQ(map_text_strings(c.text, upper), c.want) << c.text;
}

TEST(SecurityHandler, HostileEncryptDictionariesAreRefusedWithAReason) {
    // Each opens, is flagged encrypted and refused with a reason; nothing is read out of bounds.
    const std::string u32(32, 'u'), o32(32, 'o');
    // The rows cover an unknown filter, version, revision and crypt method, a crypt filter that is
    // not defined, entries that are too short, a /Length beyond a signed 32-bit integer, and an
    // object that is no dictionary.
    const char* const cases[] = {
        "<< /Filter /Custom /V 2 /R 3 >>",
        "<< /Filter /Standard /V 9 /R 3 >>",
        "<< /Filter /Standard /V 2 /R 7 >>",
        "<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>",
        "<< /Filter /Standard /V 2 /R 3 /Length 4000000000 /O <00> /U () /P -4 >>",
        "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /Weird >> >> /StmF /StdCF /StrF /StdCF >>",
        "<< /Filter /Standard /V 4 /R 4 /StmF /Missing /StrF /Missing >>",
        "<< /Filter /Standard /V 5 /R 6 /O (short) /U (short) /OE () /UE () /P -4 >>",
        "(not a dictionary)",
    };
    for (const char* encrypt : cases) {
        // The row's text becomes the body of object 4, which the trailer names as /Encrypt.
        // Opening must still succeed: the refusal is recorded in the document and raised only by
        // require_decryptable.
        auto doc = open_text(classic_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"},
                                          {4, encrypt}},
                                         "/Encrypt 4 0 R /ID [<00112233> <00112233>]"));
        ASSERT_TRUE(doc) << encrypt;
        EXPECT_TRUE(doc->encrypted) << encrypt;
        // Must stop the test on failure, as the next check goes through this pointer.
        ASSERT_TRUE(doc->decryption) << encrypt;
        EXPECT_FALSE(doc->decryption->active()) << encrypt;
        EXPECT_THROW(doc->require_decryptable("hostile.pdf"), std::runtime_error) << encrypt;
        // The page tree holds no strings: it is still read.
        EXPECT_EQ(doc->count_pages(), 1) << encrypt;
    }
}

// A revision 4 document with RC4 crypt filters, written here: a stream encrypted under its own
// key, a stream that names the Identity crypt filter and so is stored plain, metadata left plain
// by /EncryptMetadata false, and a string that is decrypted into the object's text.
TEST(SecurityHandler, CryptFiltersIdentityAndPlainMetadataAreRespected) {
    // These fields must be complete before md5_file_key runs, and must agree with the /Encrypt
    // dictionary and /ID written further down, because the reader derives its key from those. A
    // key_length of 16 bytes is the /Length 128 there.
    StandardSecurityEntries e;
    e.revision = 4;
    e.key_length = 16;
    e.owner = std::string(32, 'o');
    e.permissions = -4;
    e.first_id = "0123456789abcdef";
    // At revision 4 this flag also changes the file key, besides leaving the metadata stream
    // plain.
    e.encrypt_metadata = false;
    const std::vector<uint8_t> key = md5_file_key(e, "");
    // /U is computed from the key, so it comes second. It is then brought to the 32 bytes the
    // entry takes in a file.
    std::vector<uint8_t> u = md5_user_entry(e, key);
    u.resize(32, 0);
    e.user.assign(u.begin(), u.end());
    // Checks the entries by themselves first, so that a later failure points to the document
    // handling and not to the key.
    ASSERT_EQ(hex(file_key_for_password(e, "")), hex(key));

    const auto encrypted = [&](const std::string& plain, int num) {
        // The key depends on the object number, so num must be the number the data is stored
        // under, 4 for the stream and 7 for the title; generation 0 is what classic_pdf writes.
        const std::vector<uint8_t> k = object_key(key, num, 0, false);
        const std::vector<uint8_t> c =
            rc4(k.data(), k.size(), reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
        return std::string(c.begin(), c.end());
    };
    const std::string first = "BT /F1 12 Tf 72 720 Td (Secret) Tj ET";
    const std::string second = "BT /F1 12 Tf 72 700 Td (Open) Tj ET";
    const std::string metadata = "<x:xmpmeta/>";
    // /O and /U are written as hex, since their bytes could otherwise end or alter a literal
    // string.
    const std::string encrypt = "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /V2 /Length 16 >> >> "
                                "/StmF /StdCF /StrF /StdCF /EncryptMetadata false /P -4 /O <" +
                                hex(std::vector<uint8_t>(e.owner.begin(), e.owner.end())) + "> /U <" + hex(u) + "> >>";
    auto doc = open_text(classic_pdf(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Metadata 8 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>"},
         {4, stream_body(encrypted(first, 4))},
         {5, stream_body(second, "/Filter [/Crypt] /DecodeParms [<< /Type /CryptFilterDecodeParms /Name /Identity >>]")},
         {6, encrypt},
         {7, "<< /Title (" + encrypted("A title", 7) + ") >>"},
         {8, stream_body(metadata, "/Type /Metadata /Subtype /XML")}},
        "/Encrypt 6 0 R /ID [<" + hex(std::vector<uint8_t>(e.first_id.begin(), e.first_id.end())) + "> <00>] /Info 7 0 R"));
    ASSERT_TRUE(doc->decryption);
    // On failure the recorded refusal is printed, and the test stops before it reads content that
    // could not be decrypted.
    ASSERT_TRUE(doc->decryption->active()) << doc->decryption->refusal;
    // The page lists streams 4 and 5, and both must show up in this one result: the first
    // decrypted, the second passed through, as running it through RC4 would garble it.
    const std::vector<uint8_t> content = doc->get_page_content(0);
    const std::string text(content.begin(), content.end());
    EXPECT_NE(text.find("(Secret) Tj"), std::string::npos) << text;
    EXPECT_NE(text.find("(Open) Tj"), std::string::npos) << text;
    // The metadata stream has no /Filter, so its raw bytes can be compared directly with what was
    // stored.
    const CorPdfObject meta = doc->read_obj(8);
    EXPECT_EQ(std::string(meta.raw.begin(), meta.raw.end()), metadata);
    // No key is passed here: the title is already plain in the dictionary text that read_obj
    // returns.
    EXPECT_EQ(parse_string_after_key(doc->read_obj(7).dict, "/Title"), "A title");
    // The /Encrypt dictionary's own strings are stored plain.
    EXPECT_EQ(parse_string_after_key(doc->read_obj(6).dict, "/U"), std::string(u.begin(), u.end()));
}
