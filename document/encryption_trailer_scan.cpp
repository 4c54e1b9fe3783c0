// The repair scan's look for encryption: a file whose cross-reference chain is broken still names
// /Encrypt in its trailers or cross-reference stream dictionaries, and reading it as plain would
// hand out encrypted bytes as content.
#include <cstdlib>
#include <string>
#include <string_view>

#include "document/cor_pdf_document.h"
#include "document/dict_text.h"
#include "document/file_layout_object.h"

namespace CorExtract {

bool CorPdfDocument::placed_object_header(size_t obj_keyword, int& num, size_t& header) const {
    // "num gen obj", read backwards from the keyword.
    size_t k = obj_keyword;
    const auto skip_spaces = [&] {
        while (k > 0 && is_pdf_space(static_cast<unsigned char>(data[k - 1]))) --k;
    };
    const auto skip_digits = [&] {
        const size_t end = k;
        while (k > 0 && end - k < 10 && data[k - 1] >= '0' && data[k - 1] <= '9') --k;
        return end > k;
    };
    skip_spaces();
    if (!skip_digits()) return false;
    skip_spaces();
    const size_t num_end = k;
    if (!skip_digits()) return false;
    num = std::atoi(std::string(data + k, num_end - k).c_str());
    header = k;
    if (num < 1) return false;
    // Where cross-references place objects, a header they do not place (text a string quotes, as
    // a trailer's /ID written long by damage may) is none; in a file whose objects only the scan
    // found, every header counts.
    if (placed_by_scan.size() == xref_offsets.size()) return true;
    const auto it = xref_offsets.find(num);
    if (it == xref_offsets.end() || placed_by_scan.count(num) || it->second > k) return false;
    for (size_t b = it->second; b < k; ++b)
        if (!is_pdf_space(static_cast<unsigned char>(data[b]))) return false;
    return true;
}

bool CorPdfDocument::inside_a_placed_object(size_t pos) {
    // The nearest object the cross-references place before pos, when it ends after pos: a
    // "trailer" there is text of its value (damage, or a string that quotes one, "endobj" and
    // all, as a rewrite writes back the string of a damaged object).
    size_t nearest = std::string::npos;
    int nearest_num = 0;
    for (const auto& [num, offset] : xref_offsets)
        if (offset < pos && (nearest == std::string::npos || offset > nearest) && !placed_by_scan.count(num)) {
            nearest = offset;
            nearest_num = num;
        }
    if (nearest == std::string::npos) return false;
    const StoredObject place = locate_obj_at_offset(nearest_num, nearest);
    if (place.found) return place.body_end > pos;
    const size_t endobj = find_endobj(nearest);
    return endobj != std::string::npos && endobj > pos;
}

void CorPdfDocument::find_encryption_in_trailers() {
    if (encrypted || !data) return;
    // From the end backwards, so that the newest trailer is found first; a bounded number of
    // candidates, each within a bounded window, keeps hostile inputs cheap.
    constexpr size_t kWindow = 4096;
    constexpr size_t kDictLimit = 65536;
    constexpr int kCandidates = 64;
    const std::string_view input(data, data_size);
    int candidates = 0;
    for (size_t p = input.rfind("/Encrypt"); p != std::string_view::npos && candidates < kCandidates;
         p = p == 0 ? std::string_view::npos : input.rfind("/Encrypt", p - 1)) {
        const size_t after = p + 8;
        if (after < data_size && !is_ascii_space(static_cast<unsigned char>(data[after])) &&
            !is_pdf_delimiter(data[after]))
            continue;  // a longer key such as /EncryptMetadata
        ++candidates;
        // The dictionary holding the key opens after the nearest "trailer" keyword or object
        // header before it.
        const size_t from = p > kWindow ? p - kWindow : 0;
        const std::string_view before = input.substr(from, p - from);
        const size_t t = before.rfind("trailer"), o = before.rfind("obj");
        if (t == std::string_view::npos && o == std::string_view::npos) continue;
        const bool trailer = t != std::string_view::npos && (o == std::string_view::npos || t > o);
        const size_t start = from + (trailer ? t + 7 : o + 3);
        const size_t open = input.find("<<", start);
        if (open == std::string_view::npos || open > p) continue;
        const std::string_view bounded = input.substr(0, std::min(data_size, open + kDictLimit));
        const size_t end = balanced_dict_end(bounded, open);
        if (end == std::string_view::npos || end <= p) continue;
        std::string dict(input.substr(open, end - open));
        if (find_top_level_key(dict, "/Encrypt") == std::string::npos) continue;
        if (!trailer && parse_name_after_key(dict, "/Type") != "XRef") continue;
        if (trailer && inside_a_placed_object(from + t)) continue;
        if (!trailer) {
            // The object as the object reader reads it there, and as the writers write it: a
            // cross-reference stream's own dictionary names the key (a dictionary typed /XRef that
            // never closes, with no stream, is an ordinary value, and a rewrite writes it as one).
            int num = 0;
            size_t header = 0;
            if (!placed_object_header(from + o, num, header)) continue;
            const CorPdfObject obj = read_obj_from_offset(num, header);
            if (!obj.has_stream || !is_file_layout_object(obj) || find_top_level_key(obj.dict, "/Encrypt") == std::string::npos)
                continue;
        }
        encrypted = true;
        encryption_trailer = std::move(dict);
        return;
    }
}

}  // namespace CorExtract
