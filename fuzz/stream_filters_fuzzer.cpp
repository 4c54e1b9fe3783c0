// decode_stream as the cross-reference stream reader calls it (no document): the first line of
// the input is the stream dictionary, the rest the raw stream bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "document/stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    size_t split = 0;
    while (split < size && data[split] != '\n') ++split;
    const std::string dict(reinterpret_cast<const char*>(data), split);
    const std::vector<uint8_t> raw(data + (split < size ? split + 1 : size), data + size);
    const std::vector<uint8_t> out = decode_stream(raw, dict, nullptr);
    if (out.size() > kMaxDecodedStreamBytes) std::abort();
    collect_decode_parms(dict, nullptr);
    CorPdfDocument::has_flate_filter(dict);
    return 0;
}
