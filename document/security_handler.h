// The standard security handler of an encrypted document, read once at opening from the /Encrypt
// dictionary and the trailer's /ID: the file key that the empty password opens and how streams
// and strings are encrypted (RC4 of 40 to 128 bits, AES-128, AES-256; crypt filters by name).
// A document that the empty password does not open, or that another handler encrypted, keeps
// the reason it cannot be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/cor_pdf_object.h"
#include "document/object_cipher.h"

namespace CorExtract {

class CorPdfDocument;

struct DocumentDecryption {
    // Why the document's content cannot be read (a password is needed, the handler is not the
    // standard one); empty when objects are decrypted.
    std::string refusal;
    std::vector<uint8_t> file_key;
    CipherMethod streams = CipherMethod::none;
    CipherMethod strings = CipherMethod::none;
    std::map<std::string, CipherMethod> crypt_filters;  // by name, for streams that name their own
    bool encrypt_metadata = true;
    int dictionary_object = 0;  // the /Encrypt dictionary's own object, stored unencrypted

    bool active() const { return refusal.empty(); }
    // The method that applies to the data of a stream with this dictionary: none for the
    // cross-reference stream and, unless /EncryptMetadata allows it, the metadata; a stream whose
    // first filter is /Crypt takes the crypt filter it names (Identity when none).
    CipherMethod stream_method(const std::string& dict) const;
    // The object as read from its place in the file, decrypted: its stream data and the strings
    // of its text up to `text_end` (the start of stream data in the body; npos for all of it),
    // which are written back as hex strings.
    void decrypt_object(CorPdfObject& obj, size_t text_end) const;
};

// The decryption of a document whose trailer (or cross-reference stream dictionary) is
// `trailer`, reading the /Encrypt dictionary through doc when the trailer refers to it.
DocumentDecryption read_security_handler(CorPdfDocument& doc, const std::string& trailer);

}  // namespace CorExtract
