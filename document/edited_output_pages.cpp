/*
 * Reduces each document to a page count and the means by which the pages were found, then compares
 * the two. The edited bytes are parsed afresh from memory, so the comparison rests on what a
 * reader of the output would get. One entry point returns the verdict, the other throws with both
 * counts in the message.
 */
#include "document/edited_output_pages.h"

#include <stdexcept>
#include <string>

#include "document/cor_pdf_document.h"

namespace CorExtract {

namespace {

struct PagesRead {
    int count = 0;
    bool from_tree = false;
};

PagesRead pages_read(const CorPdfDocument& doc) { return {doc.count_pages(), !doc.page_ids.empty()}; }

PagesRead pages_read(const std::vector<uint8_t>& bytes) {
    const std::shared_ptr<CorPdfDocument> doc = CorPdfDocument::open_from_memory(bytes);
    // Output that does not open counts as zero pages with from_tree false, so it matches only an
    // input that reads that way too.
    return doc ? pages_read(*doc) : PagesRead{};
}

}  // namespace

bool reads_same_pages(const CorPdfDocument& input, const std::vector<uint8_t>& output) {
    const PagesRead before = pages_read(input), after = pages_read(output);
    return before.count == after.count && before.from_tree == after.from_tree;
}

void require_same_pages(const CorPdfDocument& input, const std::vector<uint8_t>& output, const char* edit) {
    const PagesRead before = pages_read(input), after = pages_read(output);
    if (before.count == after.count && before.from_tree == after.from_tree) return;
    throw std::runtime_error(std::string(edit) + ": the output would read " + std::to_string(after.count) + " page" +
                             (after.count == 1 ? "" : "s") +
                             (after.from_tree == before.from_tree ? "" : " found another way") +
                             " where the input reads " + std::to_string(before.count) +
                             " (a damaged input); nothing was written");
}

}  // namespace CorExtract
