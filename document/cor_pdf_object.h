// One indirect object as read: held as text plus its raw stream bytes, never as a tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CorExtract {

struct CorPdfObject {
    int num = 0;
    int gen = 0;
    std::string dict;          // first balanced "<<" ... ">>", empty when none
    std::string body;          // text after the header up to "endobj"
    std::vector<uint8_t> raw;  // undecoded stream bytes
    bool has_stream = false;
    bool empty_stream = false;  // a "stream" keyword after a dictionary with /Length, no byte of data

    // No stream, no dictionary and a body of white space only.
    bool empty() const;
};

}  // namespace CorExtract
