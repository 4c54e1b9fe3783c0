// CMap streams: the ToUnicode parser and the codespace parser over the same bytes. Checks that no
// unstorable code point reaches the map and that codespace ranges come out sorted and well formed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fonts/cmap_codespace_parser.h"
#include "fonts/tounicode_cmap_parser.h"
#include "fonts/unicode_scalar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);

    const CorExtract::FontUnicodeMap map = CorExtract::parse_tounicode_cmap(bytes);
    for (const auto& [code, seq] : map) {
        if (code < 0 || seq.empty()) std::abort();
        for (int cp : seq)
            if (!CorExtract::is_storable_code_point(cp)) std::abort();
    }

    const auto ranges = CorExtract::parse_cmap_codespace_ranges(bytes);
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].nbytes < 1 || ranges[i].nbytes > 4) std::abort();
        if (i > 0 && ranges[i - 1].nbytes < ranges[i].nbytes) std::abort();
    }
    return 0;
}
