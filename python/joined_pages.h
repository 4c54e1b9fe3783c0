// An all-pages result as its parts: the UTF-8 text of every page and the strings that join them.
// Kept apart so that the Python str can be made from the parts in one step, written in parallel,
// rather than by joining them into one string and decoding that string again as a whole: on a
// large document the joined JSON runs to tens of megabytes, and copying and decoding it on the
// calling thread alone took a third of a call on four cores.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "python/text_piece.h"
#include "python/utf8_measure.h"

namespace CorExtract {

struct JoinedPages {
    std::string open;       // before the first page
    std::string separator;  // between two pages
    std::string close;      // after the last page
    // The pages' texts, a page's in several pieces where it was made so (its JSON around the
    // data of its pictures): continued[i] when pages[i] goes on with the page of pages[i - 1],
    // with no separator between them. Empty: every piece is a page of its own.
    std::vector<std::string> pages;
    std::vector<Utf8Measure> measures;  // of each piece, when filled in by the pages' workers
    std::vector<bool> continued;

    // Whether pages[i] starts a page (and comes after a separator, past the first).
    bool starts_page(size_t i) const { return i >= continued.size() || !continued[i]; }
    // Adds a page made of `pieces`, with their measures (measure_pieces); no pieces is an empty page.
    void add_page(std::vector<TextPiece>&& pieces, std::vector<Utf8Measure>&& piece_measures);

    // The whole text in one string.
    std::string str() const;
    // The pieces of the whole text in order, the joining strings included.
    std::vector<std::string_view> pieces() const;
};

// The measure of each piece; a piece known to be ASCII is as many code points as bytes, all below
// 0x80, without being read.
std::vector<Utf8Measure> measure_pieces(const std::vector<TextPiece>& pieces);

}  // namespace CorExtract
