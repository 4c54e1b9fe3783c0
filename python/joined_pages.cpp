/*
 * Collects the pages' texts piece by piece, then lays them out between the joining strings, as a
 * list of views or as one string built from that list.
 */
#include "python/joined_pages.h"

namespace CorExtract {

// The views point into this object's own strings, so they hold only until those are changed or
// destroyed.
std::vector<std::string_view> JoinedPages::pieces() const {
    std::vector<std::string_view> out;
    out.reserve(pages.size() * 2 + 1);
    out.emplace_back(open);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0 && starts_page(i)) out.emplace_back(separator);
        out.emplace_back(pages[i]);
    }
    out.emplace_back(close);
    return out;
}

void JoinedPages::add_page(std::vector<TextPiece>&& pieces, std::vector<Utf8Measure>&& piece_measures) {
    if (pieces.empty()) {  // a page with no text is still a page, between its separators
        pages.emplace_back();
        measures.push_back(measure_utf8(pages.back()));
        return;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // Done before the text is pushed, while pages.size() is still this piece's index: with
            // three pieces stored and no flags yet, this gives three false, then true at index 3.
            continued.resize(pages.size(), false);
            continued.push_back(true);
        }
        pages.push_back(std::move(pieces[i].text));
    }
    // One measure per piece, in the same order, keeps measures[i] matched to pages[i].
    measures.insert(measures.end(), piece_measures.begin(), piece_measures.end());
}

std::vector<Utf8Measure> measure_pieces(const std::vector<TextPiece>& pieces) {
    std::vector<Utf8Measure> out;
    out.reserve(pieces.size());
    for (const TextPiece& piece : pieces)
        out.push_back(piece.ascii ? Utf8Measure{piece.text.size(), 0x7F, true} : measure_utf8(piece.text));
    return out;
}

std::string JoinedPages::str() const {
    const std::vector<std::string_view> parts = pieces();
    size_t size = 0;
    for (std::string_view p : parts) size += p.size();
    std::string out;
    out.reserve(size);
    for (std::string_view p : parts) out += p;
    return out;
}

}  // namespace CorExtract
