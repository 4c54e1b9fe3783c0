// LZWDecode data with either EarlyChange value (the first byte chooses) under an output ceiling.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "document/filters/lzw_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int early_change = data[0] & 1;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    constexpr size_t kLimit = size_t{1} << 22;
    const std::vector<uint8_t> out = CorExtract::decode_lzw(bytes, early_change, kLimit);
    if (out.size() > kLimit) std::abort();
    // Each code of at least 9 bits yields at most 4096 - 256 bytes.
    if (out.size() > (bytes.size() * 8 / 9 + 1) * 3841) std::abort();
    return 0;
}
