// What a full rewrite carries over from the input's trailer, and the trailer it writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

struct TrailerFacts {
    int info = 0;         // object number of /Info, 0 when none
    std::string first_id;  // the first string of /ID as written (hex or literal), empty when none
};

// /Info and the first /ID string of the trailer of the input's last cross-reference section
// (found through "startxref", also when the offsets count from a "%PDF-" header after leading
// bytes), else of the last "trailer" dictionary in the input.
TrailerFacts read_trailer_facts(std::string_view input);

// How much of a stream's data (as the reader read them) a full rewrite writes: a stream whose
// /Length runs past its own "endstream" (a wrong or hostile length) would carry the input's
// following objects, old revisions included, into the output, so the data end at the first
// "endstream" followed by "endobj" (the end of line before it left out); all of them otherwise.
size_t stream_data_length(const std::vector<uint8_t>& raw);

}  // namespace CorExtract
