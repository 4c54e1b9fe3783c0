// A document written anew with nothing changed reads as its input: the same page count, and on
// its first pages the same characters in the same places. Every redaction's output is written so;
// where the writer reads a damaged object otherwise than the reader (a reference, a dictionary,
// stream data), kept glyphs move, fonts go and pages are lost. A document the editors refuse
// (encrypted, pages only guessed) is not written anew. Nor is one with stream data that hold
// "endstream" and "endobj": the writer ends such data there on purpose, so that a /Length that
// runs over the objects after it cannot carry them, old revisions and all, into the output.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/full_rewrite_writer.h"
#include "editing/insert_text/font_embed.h"
#include "fuzz/placed_chars.h"

namespace {

// Whether the writer ends some stream's data before the reader does.
bool data_cut_by_the_writer(CorExtract::CorPdfDocument& doc) {
    for (const auto& [num, offset] : doc.xref_offsets) {
        const std::shared_ptr<const CorExtract::CorPdfObject> obj = doc.read_obj_shared(num);
        if (CorExtract::stream_data_length(obj->raw) != obj->raw.size()) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<fuzz::PlacedChar>> before;
    const auto doc = fuzz::comparable_input(data, size, before);
    if (!doc) return 0;
    const int pages = doc->count_pages();
    if (data_cut_by_the_writer(*doc)) return 0;
    const std::vector<uint8_t> bytes = doc->save_full_rewrite({}, Corvane::deflate_bytes);
    if (bytes.empty()) return 0;  // refused: the callers say so
    const std::string why = fuzz::reads_otherwise(bytes, pages, before);
    if (!why.empty()) fuzz::abort_reading("rewrite", why);
    return 0;
}
