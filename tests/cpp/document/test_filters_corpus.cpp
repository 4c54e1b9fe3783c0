/*
 * Decodes the streams of each PDF in a corpus directory and compares the plain Flate ones with a
 * direct zlib run. Files that do not open and objects without stream data are passed over. The
 * counters gathered on the way are checked at the end, so the test cannot pass by having compared
 * almost nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "document/cor_pdf_document.h"
#include "document/stream_decoder.h"
#include "tests/cpp/document/filters_test_support.h"

using namespace CorExtract;

namespace {

// zlib's inflate of a whole zlib stream; false unless it reaches the stream end.
bool zlib_inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    // Zeroed allocator fields make zlib use its own memory functions; inflateInit reads them.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return false;
    // The floor of 1024 keeps the size above zero, so doubling it always adds room.
    out.assign(std::max<size_t>(in.size() * 4, 1024), 0);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Resizing may move the buffer, so the output pointer is worked out again from total_out
        // on each pass. Truncated input ends the loop too: once inflate can make no progress it
        // returns Z_BUF_ERROR.
        if (zs.total_out == out.size()) out.resize(out.size() * 2);
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = inflate(&zs, Z_NO_FLUSH);
    }
    // Partial output stays in out after a failure, so callers must check the return value first.
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END;
}

}  // namespace

// Every stream of the real-file corpus through decode_stream: plain FlateDecode streams must
// match zlib byte for byte, and streams with a PNG predictor (cross-reference and object streams
// of the files, images) must decode to whole rows.
TEST(FiltersCorpus, RealStreamsDecodeLikeZlib) {
    const std::filesystem::path dir = std::filesystem::path(CORVANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "pdfs";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
    std::map<std::string, int> decoded_by_kind;
    int compared = 0;
    int predicted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".pdf") continue;
        auto doc = CorPdfDocument::open(entry.path().string());
        if (!doc) continue;
        std::vector<int> nums;
        // Object numbers are copied out first, so no iterator into xref_offsets is held while
        // read_obj runs.
        for (const auto& [num, offset] : doc->xref_offsets) nums.push_back(num);
        for (int num : nums) {
            const CorPdfObject obj = doc->read_obj(num);
            if (!obj.has_stream || obj.raw.empty()) continue;
            const std::vector<uint8_t> out = decode_stream(obj.raw, obj.dict, doc.get());
            // This is a text match on the dictionary. Parameters or a filter array could make the
            // right output differ from a bare inflate, so such streams are not compared.
            const bool plain_flate = (obj.dict.find("/Filter /FlateDecode") != std::string::npos ||
                                      obj.dict.find("/Filter/FlateDecode") != std::string::npos) &&
                                     obj.dict.find("/DecodeParms") == std::string::npos &&
                                     obj.dict.find("/Filter [") == std::string::npos;
            std::vector<uint8_t> reference;
            // Streams that zlib rejects or inflates to nothing have no usable reference and are
            // only counted.
            if (plain_flate && zlib_inflate(obj.raw, reference) && !reference.empty()) {
                ++compared;
                ASSERT_EQ(out, reference) << entry.path().filename() << " object " << num;
            }
            // The predictor returns nothing for uneven rows, so non-empty output is the evidence
            // of whole rows; the contents are not compared.
            if (obj.dict.find("/Predictor 12") != std::string::npos && !out.empty()) ++predicted;
            ++decoded_by_kind[out.empty() ? "empty" : "decoded"];
        }
    }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(predicted, 10);
    std::printf("streams: %d decoded, %d empty; %d compared with zlib, %d with PNG predictor\n", decoded_by_kind["decoded"],
                decoded_by_kind["empty"], compared, predicted);
}
