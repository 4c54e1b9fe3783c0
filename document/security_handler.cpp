/*
 * Works out how an encrypted document is to be decrypted and applies that to its objects.
 * set_up_decryption has read_security_handler turn the /Encrypt dictionary into a
 * DocumentDecryption, which holds either a file key with the ciphers for streams and strings or
 * the reason for a refusal. decrypt_object then uses that shared result object by object, asking
 * stream_method which cipher a stream takes. A refusal is not thrown where it is found: it is
 * stored, makes active() false, and becomes an exception only in require_decryptable.
 */
#include "document/security_handler.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/encryption_key.h"
#include "document/object_text_strings.h"

namespace CorExtract {

namespace {

// /CFM of a crypt filter; a method this reader cannot apply gives false.
bool method_of_cfm(const std::string& cfm, CipherMethod& method) {
    // A crypt filter without /CFM counts as one that leaves data as it is.
    if (cfm.empty() || cfm == "None") {
        method = CipherMethod::none;
    } else if (cfm == "V2") {
        method = CipherMethod::rc4;
    } else if (cfm == "AESV2") {
        method = CipherMethod::aes128;
    } else if (cfm == "AESV3") {
        method = CipherMethod::aes256;
    } else {
        return false;
    }
    return true;
}

// The dictionary written under key, or the one the reference there names.
std::string dict_value(CorPdfDocument& doc, const std::string& text, const std::string& key, int* object = nullptr) {
    std::string out;
    extract_dict_after_key(text, key, out);
    if (!out.empty()) return out;
    const int ref = CorPdfDocument::parse_ref_id_after_key(text, key);
    if (ref < 1) return out;
    // Set only when the dictionary was reached through a reference; for one written in place the
    // caller's value stays, 0 for /Encrypt.
    if (object) *object = ref;
    return doc.read_obj(ref).dict;
}

// The first string of the trailer's /ID array (empty when there is none).
std::string first_id_of(const std::string& trailer) {
    const size_t k = find_top_level_key(trailer, "/ID");
    if (k == std::string::npos) return {};
    size_t p = k + 3;
    while (p < trailer.size() && is_ascii_space(static_cast<unsigned char>(trailer[p]))) ++p;
    if (p >= trailer.size() || trailer[p] != '[') return {};
    ++p;
    while (p < trailer.size() && is_ascii_space(static_cast<unsigned char>(trailer[p]))) ++p;
    // The string itself, read as the value of a stand-in key.
    return parse_string_after_key("/I " + trailer.substr(p, std::min<size_t>(trailer.size() - p, 4096)), "/I");
}

DocumentDecryption refused(std::string reason) {
    DocumentDecryption d;
    d.refusal = std::move(reason);
    return d;
}

}  // namespace

CipherMethod DocumentDecryption::stream_method(const std::string& dict) const {
    const std::string type = parse_name_after_key(dict, "/Type");
    if (type == "XRef") return CipherMethod::none;
    if (type == "Metadata" && !encrypt_metadata) return CipherMethod::none;
    // A /Crypt filter stands first in the chain when a stream names its own crypt filter.
    const size_t f = find_top_level_key(dict, "/Filter");
    if (f != std::string::npos) {
        // Steps over "/Filter" (7 bytes), blanks and any "[", so "/Filter /Crypt" and "/Filter
        // [/Crypt /FlateDecode]" are both recognised.
        size_t p = f + 7;
        while (p < dict.size() && (is_ascii_space(static_cast<unsigned char>(dict[p])) || dict[p] == '[')) ++p;
        // The byte after the name is tested too, so that a longer name beginning with "/Crypt" is
        // not taken for it.
        if (dict.compare(p, 6, "/Crypt") == 0 && (p + 6 >= dict.size() || is_ascii_space(static_cast<unsigned char>(dict[p + 6])) ||
                                                  is_name_terminator(static_cast<unsigned char>(dict[p + 6])))) {
            std::string parms;
            extract_dict_after_key(dict, "/DecodeParms", parms);
            if (parms.empty()) {
                // An array of parameters: the crypt filter's are the first.
                const size_t d = find_top_level_key(dict, "/DecodeParms");
                if (d != std::string::npos) {
                    const size_t open = dict.find("<<", d);
                    const size_t close = dict.find(']', d);
                    // A "<<" beyond the first "]" belongs to a later entry: in "/DecodeParms
                    // [null] /X << >>" no parameters are taken.
                    if (open != std::string::npos && (close == std::string::npos || open < close))
                        extract_dict_at(dict, open, parms);
                }
            }
            const std::string name = parse_name_after_key(parms, "/Name");
            if (name.empty() || name == "Identity") return CipherMethod::none;
            auto it = crypt_filters.find(name);
            // A name that /CF does not define falls back to the document's stream method instead
            // of failing.
            return it == crypt_filters.end() ? streams : it->second;
        }
    }
    return streams;
}

void DocumentDecryption::decrypt_object(CorPdfObject& obj, size_t text_end) const {
    if (!active()) return;
    // An /Encrypt dictionary written in the trailer leaves the number at 0, and the second test
    // keeps that from matching an object numbered 0.
    if (obj.num == dictionary_object && dictionary_object > 0) return;
    if (obj.has_stream) {
        // Chosen from the dictionary as read from the file, before the end of this method replaces
        // obj.dict.
        const CipherMethod method = stream_method(obj.dict);
        if (method != CipherMethod::none)
            obj.raw = decrypt_object_bytes(method, file_key, obj.num, obj.gen, obj.raw.data(), obj.raw.size());
        // Decryption can leave no bytes, so both flags are set again from the result; empty_stream
        // records that a stream was there.
        obj.has_stream = !obj.raw.empty();
        obj.empty_stream = !obj.has_stream;
        // The cross-reference stream's dictionary holds its strings as they are.
        if (parse_name_after_key(obj.dict, "/Type") == "XRef") return;
    }
    if (strings == CipherMethod::none) return;
    const size_t end = std::min(text_end, obj.body.size());
    // A quick way out for text that can hold no string. A "<<" passes this test as well, so going
    // on does not mean that there is a string. npos compares as beyond end, which covers a body
    // with neither byte.
    if (obj.body.find_first_of("(<", 0) >= end) return;
    const std::string text = map_text_strings(std::string_view(obj.body).substr(0, end),
                                              [&](const std::vector<uint8_t>& s) {
                                                  return decrypt_object_bytes(strings, file_key, obj.num, obj.gen,
                                                                              s.data(), s.size());
                                              });
    // The rewritten text may differ in length from the old, so text_end no longer marks the start
    // of the stream data in the new body. The bytes from end onward are carried over unchanged.
    obj.body = text + obj.body.substr(end);
    // The dictionary is taken again from the decrypted text so that obj.dict and obj.body agree on
    // their strings.
    obj.dict = extract_first_dict(text);
}

DocumentDecryption read_security_handler(CorPdfDocument& doc, const std::string& trailer) {
    int dictionary_object = 0;
    const std::string dict = dict_value(doc, trailer, "/Encrypt", &dictionary_object);
    if (dict.empty()) return refused("its /Encrypt dictionary cannot be read");
    const std::string filter = parse_name_after_key(dict, "/Filter");
    if (filter != "Standard") return refused("it is encrypted by the security handler /" + filter + ", which is not supported");

    StandardSecurityEntries e;
    const int v = parse_int_after_key(dict, "/V", 0);
    e.revision = parse_int_after_key(dict, "/R", 0);
    // Checked before any key work; version 3 is refused along with versions outside 1 to 5.
    if (e.revision < 2 || e.revision > 6 || (v != 1 && v != 2 && v != 4 && v != 5))
        return refused("its encryption (version " + std::to_string(v) + ", revision " + std::to_string(e.revision) +
                       ") is not supported");
    e.owner = parse_string_after_key(dict, "/O");
    e.user = parse_string_after_key(dict, "/U");
    e.owner_key = parse_string_after_key(dict, "/OE");
    e.user_key = parse_string_after_key(dict, "/UE");
    e.permissions = static_cast<int32_t>(parse_strtol_after_key(dict, "/P"));
    e.first_id = first_id_of(trailer);
    const size_t em = find_top_level_key(dict, "/EncryptMetadata");
    if (em != std::string::npos) {
        // 16 is the length of "/EncryptMetadata". The position is capped at the text's size
        // because compare throws when it starts beyond it.
        const size_t p = std::min(dict.size(), value_start(dict, em + 16));
        // Only a value starting with "false" turns metadata encryption off; any other value counts
        // as true.
        e.encrypt_metadata = dict.compare(p, 5, "false") != 0;
    }

    DocumentDecryption d;
    d.dictionary_object = dictionary_object;
    d.encrypt_metadata = e.encrypt_metadata;
    // /Length in bits, 40 by default; a crypt filter may give its own in bytes.
    int length_bits = parse_int_after_key(dict, "/Length", 0);
    if (v == 4 || v == 5) {
        const std::string filters = dict_value(doc, dict, "/CF");
        for (const auto& [name, pos] : top_level_entries(filters)) {
            std::string filter_dict;
            extract_dict_at(filters, pos, filter_dict);
            CipherMethod method;
            // One unsupported filter refuses the whole document, even if neither /StmF nor /StrF
            // names it, since a stream may pick it by name.
            if (!method_of_cfm(parse_name_after_key(filter_dict, "/CFM"), method))
                return refused("its crypt filter /" + name + " uses a method that is not supported");
            d.crypt_filters[name] = method;
            // The first filter with a non-zero length decides, and only when the main dictionary
            // gave none.
            if (length_bits == 0 && v == 4) {
                const int length = parse_int_after_key(filter_dict, "/Length", 0);
                // Values up to 32 are read as bytes and larger ones as bits, so 16 and 128 both
                // give 128 bits.
                length_bits = length > 0 && length <= 32 ? length * 8 : length;
            }
        }
        // Identity, or no name at all, means no encryption and need not be defined in /CF. Any
        // other name has to be among the filters gathered above, so this runs after that loop.
        auto method_named = [&](const std::string& key, CipherMethod& method) {
            const std::string name = parse_name_after_key(dict, key);
            if (name.empty() || name == "Identity") {
                method = CipherMethod::none;
                return true;
            }
            auto it = d.crypt_filters.find(name);
            if (it == d.crypt_filters.end()) return false;
            method = it->second;
            return true;
        };
        if (!method_named("/StmF", d.streams) || !method_named("/StrF", d.strings))
            return refused("its /StmF or /StrF names no crypt filter of /CF");
        if (v == 4 && length_bits == 0) length_bits = 128;
    } else {
        // Versions 1 and 2 have no crypt filters: RC4 serves streams and strings alike.
        d.streams = d.strings = CipherMethod::rc4;
    }
    // Bits become whole bytes after the clamp: nothing given yields 40 bits and 5 bytes, 128
    // yields 16, and 256 is cut to 16.
    e.key_length = static_cast<size_t>(std::clamp(length_bits == 0 ? 40 : length_bits, 40, 128) / 8);

    d.file_key = file_key_for_password(e, "");
    if (d.file_key.empty()) return refused("it needs a password (the empty password opens it neither as user nor as owner)");
    // AES-256 only with the 32-byte key of revisions 5 and 6, AES-128 only with a 16-byte one.
    for (const CipherMethod m : {d.streams, d.strings}) {
        // Refuses when exactly one side holds: AES-256 under revision 4, or RC4 under revision 6.
        // A method of none passes under every revision, as both sides are then false.
        if ((m == CipherMethod::aes256) != (e.revision >= 5 && m != CipherMethod::none))
            return refused("its crypt filters do not match its revision " + std::to_string(e.revision));
    }
    return d;
}

void CorPdfDocument::set_up_decryption() {
    // A second call does nothing, so the caches are cleared once, and a stored refusal is kept and
    // not worked out again.
    if (!encrypted || decryption) return;
    // The handler is read in full before the member is assigned, so decryption is still null while
    // the /Encrypt dictionary and what it refers to are fetched through this document.
    decryption = std::make_shared<const DocumentDecryption>(read_security_handler(*this, encryption_trailer));
    // What reading the handler cached was read before decryption applied.
    object_cache.clear();
    objstm_cache.clear();
}

void CorPdfDocument::require_decryptable(const std::string& name) const {
    // Passes when decryption is null, as it is for a document that is not encrypted, so for an
    // encrypted one set_up_decryption has to run before this test means anything.
    if (decryption && !decryption->active())
        throw std::runtime_error("Cannot read the encrypted document " + name + ": " + decryption->refusal);
}

}  // namespace CorExtract
