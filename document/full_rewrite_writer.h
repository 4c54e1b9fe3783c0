// What a full rewrite carries over from the input's trailer, and the trailer it writes.
#pragma once

#include <string>
#include <string_view>

namespace CorExtract {

struct TrailerFacts {
    int info = 0;         // object number of /Info, 0 when none
    std::string first_id;  // the first string of /ID as written (hex or literal), empty when none
};

// /Info and the first /ID string of the trailer of the input's last cross-reference section
// (found through "startxref", also when the offsets count from a "%PDF-" header after leading
// bytes), else of the last "trailer" dictionary in the input.
TrailerFacts read_trailer_facts(std::string_view input);

}  // namespace CorExtract
