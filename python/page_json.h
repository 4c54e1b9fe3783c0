// The page model as JSON: one page object with its blocks, lines, spans and (optionally)
// characters, every coordinate in the top-down page space; image blocks carry their PNG data when
// the page was built with ImagePixels::Attach. The text is compact (no whitespace, UTF-8 kept as
// is, keys sorted); a string that is not valid UTF-8 (a font name, say) throws
// nlohmann::json::type_error (316).
#pragma once

#include <string>
#include <vector>

#include "python/page_build.h"
#include "python/text_piece.h"

namespace CorExtract {

std::string page_json_text(const BuiltPage& built, int page_num, bool include_chars, bool sort);
// The same text in pieces, the page's data URIs moved in from its blocks rather than copied.
std::vector<TextPiece> page_json_pieces(BuiltPage&& built, int page_num, bool include_chars, bool sort);

// The image block objects of the page object, in page order, as a JSON array text.
std::string images_json_text(const BuiltPage& built);

}  // namespace CorExtract
