// The promise of every edit: its output reads with the pages of its input.
#pragma once

#include <cstdint>
#include <vector>

namespace CorExtract {

class CorPdfDocument;

// Opens the edited output as this reader opens any file and throws std::runtime_error when it
// does not read with as many pages as the input, or finds them by a different means (page tree
// against the scan for content streams): an edit of a damaged file that would lose pages writes
// nothing instead. `edit` names the edit in the message.
void require_same_pages(const CorPdfDocument& input, const std::vector<uint8_t>& output, const char* edit);

// The output opened by this reader reads with as many pages as the input, found the same way.
bool reads_same_pages(const CorPdfDocument& input, const std::vector<uint8_t>& output);

}  // namespace CorExtract
