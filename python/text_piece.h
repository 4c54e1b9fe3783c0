// A piece of an output's text, kept as it was made: a page's JSON is its writer's text around the
// data URIs of its pictures, megabytes each, which are moved in whole rather than copied into the
// text between them, and then copied once, into the str.
#pragma once

#include <string>

namespace CorExtract {

struct TextPiece {
    std::string text;
    bool ascii = false;  // known to hold no byte past 0x7F, without looking again
};

}  // namespace CorExtract
