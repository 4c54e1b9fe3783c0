// PDF names and values as text: "#xx" escapes decoded, and bytes that are not UTF-8 read as
// PDFDocEncoding, so that a font, resource or colour space name can always be shown and never fails
// the reading of a page.
#pragma once

#include <string>
#include <string_view>

namespace CorExtract {

// The name's bytes with every "#" followed by two hexadecimal digits replaced by that byte; a
// "#" without two digits stays as written.
std::string decode_name_escapes(std::string_view raw);

// The name's bytes when they are valid UTF-8, else each byte read as PDFDocEncoding (Latin-1 for
// the bytes that encoding leaves undefined), as UTF-8.
std::string name_bytes_as_utf8(std::string_view bytes);

// Both: the escapes decoded, then the bytes made UTF-8.
std::string pdf_name_text(std::string_view raw);

// The text of a value as written in a file (an array such as an Indexed colour space), as valid
// UTF-8: every name read as pdf_name_text, a literal string whose bytes are not all printable ASCII
// written as a hex string, anything else kept as written (bytes that are not UTF-8 read as names'
// bytes are). Values that are already printable ASCII come back unchanged.
std::string pdf_value_text(std::string_view raw);

}  // namespace CorExtract
