// Where an inline image (BI ... ID <data> EI) of a content stream ends. Every reader of content
// streams steps over inline images with this one rule, so that text extraction and redaction
// never disagree about which bytes are image data and which are operators.
#pragma once

#include <cstddef>
#include <string_view>

namespace CorExtract {

struct InlineImageExtent {
    size_t dict_start = 0;   // after "BI": the image's keys and values start here
    size_t dict_end = 0;     // where "ID" stands (the content's size when there is none)
    size_t data_start = 0;   // after "ID" and the one white-space byte (CR LF counted as one)
    size_t data_end = 0;     // where the closing "EI" stands (the content's size when there is none)
    size_t end = 0;          // after that "EI" (the content's size when there is none)
    bool closed = false;     // an "EI" ends the image
    bool sized = false;      // the end was found from the image's size rather than by searching
};

// The extent of the inline image whose "BI" ends at `after_bi`. An unfiltered image whose width,
// height, bits per component and colour space are known ends at the "EI" that follows its
// computed number of bytes, whatever those bytes hold; otherwise, or when no "EI" stands there,
// the data ends at the first "EI" that is preceded by white space and followed by white space or
// a delimiter and then a printable byte, or by nothing but white space up to the end.
InlineImageExtent find_inline_image_extent(std::string_view content, size_t after_bi);

// The end of the token at p (not white space) of an inline image's dictionary as the extent
// reads it: a string, "<<" or ">>", a name, a delimiter or a run of regular bytes, each array
// bracket a token of its own; an unclosed string runs to the end.
size_t inline_image_token_end(std::string_view content, size_t p);

}  // namespace CorExtract
