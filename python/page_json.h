// The page model as JSON: one page object with its blocks, lines, spans and (optionally)
// characters, every coordinate in the top-down page space; image blocks carry their PNG data when
// the page was built with ImagePixels::Attach.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "python/page_build.h"

namespace CorExtract {

nlohmann::json page_to_json(const BuiltPage& built, int page_num, bool include_chars, bool sort);

// The compact text form: no whitespace, UTF-8 kept as is; a string that is not valid UTF-8
// throws nlohmann::json::type_error (316).
std::string json_text(const nlohmann::json& value);

// The image block objects of the page object, in page order, as a JSON array text.
std::string images_json_text(const BuiltPage& built, int page_num);

}  // namespace CorExtract
