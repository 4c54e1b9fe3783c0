/*
 * Encodes known bytes with small helpers and checks that decode_stream gets them back from the raw
 * bytes and the text of the stream's dictionary. The dictionary names the filters, which run in
 * array order, and their parameters, which are matched to filters by position. The steps for
 * parameters and filter names are also tested alone, through collect_decode_parms,
 * parse_decode_parms and expand_filter_abbreviation. Most calls pass a null document, so a
 * reference in the dictionary cannot be followed; one test opens a PDF built in memory to cover
 * that path.
 */
#include <gtest/gtest.h>

#include "document/cor_pdf_document.h"
#include "document/stream_decoder.h"
#include "tests/cpp/document/filters_test_support.h"
#include "tests/cpp/document/pdf_fixture.h"

using namespace CorExtract;
using namespace filters_test;

namespace {

// The closing ">" is the ASCIIHex end marker, so the result can stand as a complete filter stage;
// empty input gives just ">".
std::string to_hex(const std::vector<uint8_t>& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + ">";
}

// Each four bytes become one big-endian number written as five base-85 digits, the last digit
// found first. A short final group of n bytes is padded with zeros and keeps only its first n + 1
// digits: "o" is 0x6F000000, whose leading digits 35 and 57 give "DZ". A group of four zeros is
// written as "!!!!!", never as the "z" short form.
std::string ascii85(const std::vector<uint8_t>& data) {
    std::string out = "<~";
    for (size_t i = 0; i < data.size(); i += 4) {
        const size_t n = std::min<size_t>(4, data.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? data[i + k] : 0);
        char d[5];
        for (int k = 4; k >= 0; --k) {
            d[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(d, n + 1);
    }
    return out + "~>";
}

// Rows of `columns` bytes, PNG Up-filtered: what a cross-reference stream with Predictor 12 holds.
std::vector<uint8_t> table_rows(int columns, int rows) {
    std::vector<uint8_t> out;
    for (int r = 0; r < rows; ++r) {
        // The rows come back plain; the tests filter them with png_filter. Each byte is 5 more
        // than the one above it, so a row's content differs from its neighbours' and a decoder
        // that skips the predictor cannot match by chance.
        for (int k = 0; k < columns; ++k) out.push_back(static_cast<uint8_t>(r * 5 + k));
    }
    return out;
}

}  // namespace

TEST(FiltersStreamDecoder, FilterValueForms) {
    const auto data = bytes("BT /F1 12 Tf (Hello) Tj ET");
    const auto packed = zlib_compress(data);
    // Encoding runs opposite to the filter array: [/AHx /Fl] undoes the hex first, so the hex has
    // to be put on last.
    const auto hex_packed = bytes(to_hex(packed));
    using namespace std::string_literals;
    struct Case {
        std::string dict;
        // A reference, so the vectors named in the table must outlive it; packed and hex_packed
        // are locals of the test and do.
        const std::vector<uint8_t>& raw;
        std::vector<uint8_t> expected;
    };
    // Three outcomes are told apart. A filter that is found and decoded gives the data; an image
    // filter or /Crypt gives nothing, even behind a Flate stage that would work; and a dictionary
    // in which no filter name is found, such as one with a reference and no document, gives the
    // raw bytes back unchanged.
    const std::vector<Case> cases = {
        {"<< /Length 9 /Filter /FlateDecode >>", packed, data},
        {"<< /Filter /Fl >>", packed, data},
        {"<</Filter/Fl/Length 9>>", packed, data},
        {"<< /Filter [/AHx /Fl] >>", hex_packed, data},
        {"<< /Filter[/ASCIIHexDecode/FlateDecode]>>", hex_packed, data},
        {"<< /Filter [ /FlateDecode ] /Length 9 >>", packed, data},
        {"<< /Filter\n[\n/AHx\n/Fl\n]\n>>", hex_packed, data},
        {"<< /Filter [/AHx 0 /Fl] >>", hex_packed, data},  // non-names inside the array are skipped
        {"<< /Filter /DCTDecode >>", packed, {}},
        {"<< /Filter /DCT >>", packed, {}},
        {"<< /Filter /CCF >>", packed, {}},
        {"<< /Filter /JPXDecode >>", packed, {}},
        {"<< /Filter [/FlateDecode /DCTDecode] >>", packed, {}},
        {"<< /Filter /Crypt >>", packed, {}},
        {"<< /FilterX /FlateDecode >>", packed, packed},  // not the /Filter key
        {"<< /FilterX /Foo /Filter /Fl >>", packed, data},
        {"<< /Filter 7 0 R >>", packed, packed},
        {"<< /Length 9 >>", packed, packed},
        {"", packed, packed},
        {"<< /Filter", packed, packed},
        {"<< /Filter / >>", packed, packed},
        {"<< /Filter [/AHx /Fl", hex_packed, data},  // array cut off by the end of the text
        // NUL is white space: between the key and its value, and where a name ends.
        {"<< /Filter\0/Fl >>"s, packed, data},
        {"<</Filter/FlateDecode\0\x03*junk /Length 9>>"s, packed, data},
    };
    // PrintToString escapes the NUL bytes that some of these dictionaries hold, which keeps the
    // failure message readable.
    for (const Case& c : cases) EXPECT_EQ(decode_stream(c.raw, c.dict, nullptr), c.expected) << testing::PrintToString(c.dict);
}

TEST(FiltersStreamDecoder, EachFilterThroughItsDictionary) {
    const auto data = sample_data("text", 3000);
    const auto rows = table_rows(5, 40);
    // The row width of 5 given here has to equal /Columns in the dictionaries below, or the
    // decoder would look for the type bytes in the wrong places.
    const auto up_rows = png_filter(rows, 5, 1, {2});
    struct Case {
        std::string name;
        std::string dict;
        std::vector<uint8_t> raw;
        std::vector<uint8_t> expected;
    };
    // In the TIFF case a pixel is three bytes and each is added to the same component of the pixel
    // on its left: 10 20 30 followed by 01 02 03 gives 11 22 33. The LZW encoder's second argument
    // must agree with /EarlyChange, as it moves the point at which codes grow wider. In the
    // RunLength case 02 copies three bytes, FE (254) repeats "z" 257 - 254 = 3 times and 80 ends
    // the data.
    const Case cases[] = {
        {"Flate zlib", "<< /Filter /FlateDecode >>", zlib_compress(data), data},
        {"Flate raw", "<< /Filter /FlateDecode >>", raw_deflate(data), data},
        {"Flate PNG", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", zlib_compress(up_rows), rows},
        {"Flate TIFF", "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >> >>",
         zlib_compress(hex_bytes("10 20 30 01 02 03")), hex_bytes("10 20 30 11 22 33")},
        {"LZW EarlyChange 1", "<< /Filter /LZWDecode >>", lzw_encode(data, 1), data},
        {"LZW EarlyChange 0", "<< /Filter /LZW /DecodeParms << /EarlyChange 0 >> >>", lzw_encode(data, 0), data},
        {"LZW PNG", "<< /Filter /LZWDecode /DecodeParms << /Predictor 15 /Columns 5 >> >>", lzw_encode(up_rows, 1), rows},
        {"ASCIIHex", "<< /Filter /ASCIIHexDecode >>", bytes("48656C6C6F>"), bytes("Hello")},
        {"ASCII85", "<< /Filter /A85 >>", bytes("<~87cURDZ~>"), bytes("Hello")},
        {"RunLength", "<< /Filter /RL >>", hex_bytes("02 61 62 63 FE 7A 80"), bytes("abczzz")},
        {"A85 then Flate", "<< /Filter [/A85 /Fl] >>", bytes(ascii85(zlib_compress(data))), data},
        {"three stages", "<< /Filter [/AHx /A85 /Fl] >>", bytes(to_hex(bytes(ascii85(zlib_compress(data))))), data},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_stream(c.raw, c.dict, nullptr), c.expected) << c.name;
}

TEST(FiltersStreamDecoder, EmptyResults) {
    struct Case {
        const char* name;
        const char* dict;
        std::vector<uint8_t> raw;
    };
    // Damage empties the result, including what was decoded before it. In "!!!!!!" five digits
    // make a group and the sixth alone cannot make a byte. The bytes 80 4B 00 hold the 9-bit codes
    // 256 (clear) and 300, while the first free code after a clear is 258. With 3 columns a PNG
    // row takes 4 bytes, so 7 bytes are one row and a part, and row types end at 4. The three huge
    // values multiply to about 2^93, past 64 bits.
    const Case cases[] = {
        {"ASCII85 z after one digit", "<< /Filter /A85 >>", bytes("!z")},
        {"ASCII85 single final digit", "<< /Filter /A85 >>", bytes("!!!!!!")},
        {"ASCII85 just <~", "<< /Filter /A85 >>", bytes("<~")},
        {"RunLength cut short", "<< /Filter /RL >>", hex_bytes("05 61 62")},
        {"RunLength FF alone", "<< /Filter /RL >>", hex_bytes("FF")},
        {"LZW code above next (clear, 300)", "<< /Filter /LZW >>", hex_bytes("80 4B 00")},
        {"PNG rows not whole", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 3 >> >>",
         zlib_compress(hex_bytes("00 05 06 07 02 01 01"))},
        {"PNG type 5", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Columns 3 >> >>", zlib_compress(hex_bytes("05 05 06 07"))},
        {"hostile predictor geometry", "<< /Filter /Fl /DecodeParms << /Predictor 12 /Colors 2147483647 /BPC 2147483647 /Columns 2147483647 >> >>",
         zlib_compress(hex_bytes("00 05 06 07"))},
        {"stage gives nothing", "<< /Filter /AHx >>", bytes(">")},
    };
    for (const Case& c : cases) EXPECT_TRUE(decode_stream(c.raw, c.dict, nullptr).empty()) << c.name;
    EXPECT_TRUE(decode_stream({}, "<< /Filter /FlateDecode >>", nullptr).empty());
    EXPECT_TRUE(decode_stream({}, "<< >>", nullptr).empty());
}

TEST(FiltersStreamDecoder, CollectDecodeParms) {
    struct Case {
        const char* dict;
        std::vector<std::string> expected;
    };
    // The result has one entry per array element, with an empty string for an element that gives
    // no dictionary, so later entries keep the position of their filter. In the third case /Foo,
    // 12, null, 5 0 R and -3 0 R make five empty entries, each reference counting once, before the
    // dictionary. A key with no value after it gives an empty list, unlike null, which gives one
    // empty entry.
    const Case cases[] = {
        {"<< /DecodeParms << /Columns 4 >> >>", {"<< /Columns 4 >>"}},
        {"<< /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>", {"", "<< /Predictor 12 /Columns 5 >>"}},
        {"<< /DecodeParms [ /Foo 12 null 5 0 R -3 0 R << /Columns 3 >> ] >>", {"", "", "", "", "", "<< /Columns 3 >>"}},
        {"<< /DecodeParms [<< /A 1 >> << /B << /C 2 >> ]", {"<< /A 1 >>"}},  // unbalanced: what came before
        {"<< /DecodeParms [<< /A 1 >>", {"<< /A 1 >>"}},
        {"<< /DecodeParms << /Columns 4", {}},  // unbalanced single dictionary
        {"<< /DecodeParms null >>", {""}},
        {"<< /DecodeParms 12 0 R >>", {""}},  // no document to read it from
        {"<< /DecodeParms /Foo >>", {""}},
        {"<< /DecodeParms", {}},
        {"<< /DecodeParms \r\n\t", {}},
        {"<< /DP << /EarlyChange 0 >> >>", {"<< /EarlyChange 0 >>"}},
        {"<< /DPI 72 /DP << /EarlyChange 0 >> >>", {"<< /EarlyChange 0 >>"}},
        {"<< /DP[<< /EarlyChange 0 >>]>>", {"<< /EarlyChange 0 >>"}},
        {"<< /DPX 1 >>", {}},
        {"<< /Length 5 >>", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(collect_decode_parms(c.dict, nullptr), c.expected) << c.dict;
}

TEST(FiltersStreamDecoder, ParametersGoToTheirFilters) {
    // null for ASCII85, Predictor 12 / Columns 5 for Flate.
    const auto rows = table_rows(5, 12);
    // Type 2 is Up, 1 is Sub and 4 is Paeth: with /Predictor 12 the type byte of each row still
    // decides how that row is undone.
    const auto raw = bytes(ascii85(zlib_compress(png_filter(rows, 5, 1, {2, 1, 4}))));
    EXPECT_EQ(decode_stream(raw, "<< /Filter [/A85 /Fl] /DecodeParms [null << /Predictor 12 /Columns 5 >>] >>", nullptr), rows);
    // One dictionary for two filters belongs to the first: ASCII85 ignores it, and Flate runs
    // without a predictor, so the filtered rows come back as they are.
    const auto filtered = png_filter(rows, 5, 1, {2});
    EXPECT_EQ(decode_stream(bytes(ascii85(zlib_compress(filtered))), "<< /Filter [/A85 /Fl] /DecodeParms << /Predictor 12 /Columns 5 >> >>", nullptr),
              filtered);
    // A reference without a document: defaults.
    EXPECT_EQ(decode_stream(zlib_compress(filtered), "<< /Filter /Fl /DecodeParms 9 0 R >>", nullptr), filtered);
    // /DP abbreviation.
    const auto data = sample_data("text", 2000);
    EXPECT_EQ(decode_stream(lzw_encode(data, 0), "<< /Filter /LZW /DP << /EarlyChange 0 >> >>", nullptr), data);
}

TEST(FiltersStreamDecoder, ParseDecodeParms) {
    struct Case {
        const char* text;
        int predictor, colors, bpc, columns, early;
    };
    // The defaults are 1, 1, 8, 1, 1, and a value out of range falls back to its own default
    // without touching the others: /Colors 0 gives 1 and /EarlyChange 7 gives 1. /BPC wins over
    // /BitsPerComponent by being present, even when unreadable, so /BPC /X beside 16 gives 8. The
    // largest int is accepted for /Columns, so code that computes row sizes from it has to guard
    // against overflow.
    const Case cases[] = {
        {"", 1, 1, 8, 1, 1},
        {"<< >>", 1, 1, 8, 1, 1},
        {"<< /Predictor 12 /Colors 3 /BitsPerComponent 16 /Columns 640 /EarlyChange 0 >>", 12, 3, 16, 640, 0},
        {"<< /Colors 0 /BitsPerComponent -4 /EarlyChange 7 >>", 1, 1, 8, 1, 1},
        {"<< /Predictor -5 /Columns 0 >>", 1, 1, 8, 1, 1},
        {"<< /BPC 4 /BitsPerComponent 16 >>", 1, 1, 4, 1, 1},
        {"<< /BPC /X /BitsPerComponent 16 >>", 1, 1, 8, 1, 1},
        {"<< /EarlyChange -1 >>", 1, 1, 8, 1, 1},
        {"<< /Columns 2147483647 >>", 1, 1, 8, 2147483647, 1},
    };
    for (const Case& c : cases) {
        const StreamDecodeParms p = parse_decode_parms(c.text);
        EXPECT_EQ(p.predictor, c.predictor) << c.text;
        EXPECT_EQ(p.colors, c.colors) << c.text;
        EXPECT_EQ(p.bits_per_component, c.bpc) << c.text;
        EXPECT_EQ(p.columns, c.columns) << c.text;
        EXPECT_EQ(p.early_change, c.early) << c.text;
    }
}

TEST(FiltersStreamDecoder, ReferencedParmsAreReadThroughTheDocument) {
    // Ten rows of 4 bytes are 40 bytes plain and 50 with a type byte before each; the size
    // expected without a document rests on this.
    const auto rows = table_rows(4, 10);
    const auto packed = zlib_compress(png_filter(rows, 4, 1, {2}));
    const std::string stream_data(packed.begin(), packed.end());
    // Objects 4 and 5 name the same parameters, object 3, directly and inside an array, and must
    // decode alike. Object 6 names object 99, which is not defined.
    const std::string pdf = corvane_test::classic_pdf({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
        {3, "<< /Predictor 12 /Columns 4 >>"},
        {4, corvane_test::stream_body(stream_data, "/Filter /FlateDecode /DecodeParms 3 0 R")},
        {5, corvane_test::stream_body(stream_data, "/Filter [/FlateDecode] /DecodeParms [3 0 R]")},
        {6, corvane_test::stream_body(stream_data, "/Filter /FlateDecode /DecodeParms [99 0 R]")},
    });
    auto doc = corvane_test::open_text(pdf);
    ASSERT_TRUE(doc);
    for (int num : {4, 5}) {
        const CorPdfObject obj = doc->read_obj(num);
        ASSERT_TRUE(obj.has_stream) << num;
        EXPECT_EQ(collect_decode_parms(obj.dict, doc.get()), std::vector<std::string>{"<< /Predictor 12 /Columns 4 >>"});
        EXPECT_EQ(decode_stream(obj.raw, obj.dict, doc.get()), rows) << num;
        // The cross-reference stream reader passes no document: no parameters, no predictor.
        EXPECT_EQ(decode_stream(obj.raw, obj.dict, nullptr).size(), rows.size() + 10) << num;
    }
    const CorPdfObject missing = doc->read_obj(6);
    // A reference to a missing object still holds its place with an empty entry, just as null
    // does.
    EXPECT_EQ(collect_decode_parms(missing.dict, doc.get()), std::vector<std::string>{""});
}

TEST(FiltersStreamDecoder, AbbreviationsAndFlateTest) {
    const std::pair<const char*, const char*> names[] = {
        {"Fl", "FlateDecode"},     {"LZW", "LZWDecode"},         {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},
        {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"},    {"DCT", "DCTDecode"},      {"FlateDecode", "FlateDecode"},
        {"Flx", "Flx"},            {"fl", "fl"},                 {"", ""},
    };
    // Matching is exact and case-sensitive: a name that is no known abbreviation, such as "Flx",
    // "fl" or the empty one, comes back as it was given.
    for (auto [in, out] : names) EXPECT_EQ(expand_filter_abbreviation(in), out) << in;

    // Flate counts at a later place in the chain too, as in [/AHx /FlateDecode].
    const std::pair<const char*, bool> dicts[] = {
        {"<< /Filter /FlateDecode >>", true}, {"<< /Filter /Fl >>", true},       {"<</Filter[/Fl]>>", true},
        {"<< /Filter [/AHx /FlateDecode] >>", true}, {"<< /Filter [/Fl] >>", false}, {"<< /Filter /LZWDecode >>", false},
        {"<< /Length 3 >>", false},
    };
    for (auto [dict, expected] : dicts) EXPECT_EQ(CorPdfDocument::has_flate_filter(dict), expected) << dict;
}

TEST(FiltersStreamDecoder, ChainedStagesShareTheOutputCeiling) {
    // A Flate stream that inflates to 16 bytes under the ceiling decodes on its own; behind an
    // ASCIIHex stage whose output counts too, the chain passes the ceiling and gives nothing.
    const size_t n = kMaxDecodedStreamBytes - 16;
    const auto packed = zlib_zeros(n);
    // The chain produces packed.size() bytes from the hex stage and n from Flate. As n is 16 below
    // the ceiling, the sum passes it only if packed is longer than 16 bytes.
    ASSERT_GT(packed.size(), 16u);
    const auto alone = decode_stream(packed, "<< /Filter /FlateDecode >>", nullptr);
    EXPECT_EQ(alone.size(), n);
    EXPECT_TRUE(decode_stream(bytes(to_hex(packed)), "<< /Filter [/AHx /Fl] >>", nullptr).empty());
}

// Callers that must not take bytes passed on untouched for decoded data (cross-reference streams)
// and callers with a ceiling of their own (page content) read the report.
TEST(FiltersStreamDecoder, ReportTellsPassedOnBytesAndTheCeiling) {
    const auto data = bytes("BT /F1 12 Tf (Hello) Tj ET");
    const auto packed = zlib_compress(data);
    // This can be read neither as zlib nor as raw deflate: the low four bits of "n" (0x6E) are not
    // the deflate method 8, and as a block header they select the reserved block type 3.
    const auto junk = bytes("not deflate data at all");
    struct Case {
        const char* what;
        std::vector<uint8_t> raw;
        std::string dict;
        size_t max_output;
        std::vector<uint8_t> expected;
        bool filtered, passed_through, too_large;
    };
    // The ceiling is inclusive and holds for unfiltered data too. The text is 26 bytes long: a
    // ceiling of 26 returns it, while 25 returns nothing and sets too_large, with no partial
    // output. The filtered flag tells that a filter was named, not that it worked, so it stays
    // true for plain bytes under a Flate label.
    const std::vector<Case> cases = {
        {"no filter", data, "<< /Length 3 >>", 1024, data, false, false, false},
        {"no filter, past the ceiling", data, "<< >>", 4, {}, false, false, true},
        {"inflated", packed, "<< /Filter /FlateDecode >>", 1024, data, true, false, false},
        {"Flate label on plain bytes", junk, "<< /Filter /FlateDecode >>", 1024, junk, true, true, false},
        {"inflates past the ceiling", packed, "<< /Filter /Fl >>", data.size() - 1, {}, true, false, true},
        {"exactly the ceiling", packed, "<< /Filter /Fl >>", data.size(), data, true, false, false},
    };
    for (const Case& c : cases) {
        StreamDecodeReport report;
        report.too_large = true;  // every field is set by the call
        EXPECT_EQ(decode_stream(c.raw, c.dict, nullptr, c.max_output, report), c.expected) << c.what;
        EXPECT_EQ(report.filtered, c.filtered) << c.what;
        EXPECT_EQ(report.flate_passed_through, c.passed_through) << c.what;
        EXPECT_EQ(report.too_large, c.too_large) << c.what;
    }
}
