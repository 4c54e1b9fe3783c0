/*
 * Checks how PDF function dictionaries of type 2 (exponential) and type 0 (sampled) become a
 * colour space record, and how that record turns one tint value into output components. Text and
 * table bytes go through the parser into the record, which the evaluator then reads. The last test
 * enters one step earlier, where the function is still an inline dictionary or a reference to be
 * resolved in a document. Loading and evaluating fail separately: a refused load leaves the record
 * as it was, while a loaded record can still evaluate to no value.
 */
#include "layout/pdf_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../document/pdf_fixture.h"

namespace CorExtract {
namespace {

using Floats = std::vector<float>;

// Starts from a fresh record, so a refused load shows as has_function false. The stream bytes are
// the sample table, already free of any filter.
CorColorSpaceDef parsed(const std::string& dict, int inputs, int outputs, const std::vector<uint8_t>& stream = {}) {
    CorColorSpaceDef def;
    parse_pdf_function(dict, stream, inputs, outputs, def);
    return def;
}

// A missing result is recorded as a failure but does not stop the test; the empty vector returned
// then fails the size check in expect_floats.
Floats eval(const CorColorSpaceDef& def, float x) {
    auto out = evaluate_tint_function(def, {x});
    EXPECT_TRUE(out.has_value());
    return out.value_or(Floats{});
}

// The size assertion leaves only this helper, before the loop could index past the shorter vector;
// the calling test goes on.
void expect_floats(const Floats& got, const Floats& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << "index " << i;
}

TEST(ExponentialFunction, LoadsAndInterpolates) {
    CorColorSpaceDef d = parsed("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>", 1, 4);
    ASSERT_TRUE(d.has_function);
    EXPECT_EQ(d.function_type, 2);
    EXPECT_EQ(d.function_inputs, 1);
    EXPECT_EQ(d.function_outputs, 4);
    // Each output is C0 + t^N * (C1 - C0): the second gives 0 + 0.5 * 0.5 = 0.25.
    expect_floats(eval(d, 0.5f), {0, 0.25f, 0.5f, 0});

    // Without C0 and C1 every output is t^N.
    d = parsed("<< /FunctionType 2 /N 2 >>", 1, 4);
    expect_floats(d.c0, {0, 0, 0, 0});
    expect_floats(d.c1, {1, 1, 1, 1});
    expect_floats(d.domain, {0, 1});
    expect_floats(eval(d, 0.5f), {0.25f, 0.25f, 0.25f, 0.25f});

    // Short arrays are padded with their last value; long ones are kept whole but only n are used.
    d = parsed("<< /FunctionType 2 /C0 [0 0 0 0 0.5 0.5] /C1 [0.2 0.8] >>", 1, 4);
    expect_floats(d.c1, {0.2f, 0.8f, 0.8f, 0.8f});
    EXPECT_EQ(d.c0.size(), 6u);
    // At t = 1 the result is C1 itself, padding included, and the two surplus C0 values add no
    // outputs.
    expect_floats(eval(d, 1.0f), {0.2f, 0.8f, 0.8f, 0.8f});

    // Outputs unknown: the longer of C0 and C1, at least one.
    EXPECT_EQ(parsed("<< /FunctionType 2 /C1 [1 1 1] >>", 1, 0).function_outputs, 3);
    // An output count of 0 stands for unknown. With neither array present the count is one,
    // whatever the number of inputs.
    EXPECT_EQ(parsed("<< /FunctionType 2 >>", 3, 0).function_outputs, 1);
}

TEST(ExponentialFunction, ExponentDomainAndRange) {
    struct Case {
        const char* dict;
        float x;
        float want;
    };
    // The exponent applies to t, the position of x within the domain, not to x itself: [1 0] at
    // 0.25 gives (0.25 - 1) / (0 - 1) = 0.75, and [0 2] at 1 gives 0.5. A domain of no width gives
    // t = 0 instead of a division by zero. Range bounds work in either order, so a result of 2 is
    // held to 1.5 both times.
    const Case cases[] = {
        {"<< /FunctionType 2 /N abc >>", 0.25f, 0.25f},
        {"<< /FunctionType 2 /N 2x >>", 0.5f, 0.5f},    // trailing text: exponent 1
        {"<< /FunctionType 2 /N 2 x >>", 0.5f, 0.25f},  // x is another (skipped) entry
        {"<< /FunctionType 2 /N 0 >>", 0.5f, 0.5f},     // evaluated with exponent 1
        {"<< /FunctionType 2 /N 0.5 >>", 0.25f, 0.5f},
        {"<< /FunctionType 2 /Domain [1 0] >>", 0.25f, 0.75f},
        {"<< /FunctionType 2 /Domain [0 2] >>", 1.0f, 0.5f},
        {"<< /FunctionType 2 /Domain [0 2] >>", 7.0f, 1.0f},  // x clamped into the domain
        {"<< /FunctionType 2 /Domain [0.5 0.5] >>", 0.9f, 0.0f},
        {"<< /FunctionType 2 /Domain [5] >>", 0.3f, 0.3f},    // one value: [0 1]
        {"<< /FunctionType 2 /C1 [2] /Range [0 1.5] >>", 1.0f, 1.5f},
        {"<< /FunctionType 2 /C1 [2] /Range [1.5 0] >>", 1.0f, 1.5f},
    };
    for (const Case& c : cases) {
        CorColorSpaceDef d = parsed(c.dict, 1, 1);
        ASSERT_TRUE(d.has_function) << c.dict;
        expect_floats(eval(d, c.x), {c.want});
    }
}

TEST(PdfFunction, MalformedOrUnsupportedLoadsNothing) {
    // The type and the bit depth must be whole numbers written as such, so 2.0 and 8.0 are
    // refused, and a bit depth must lie in 1 to 32.
    const char* dicts[] = {
        "<< /FunctionType 2.0 /C1 [1] >>",
        "<< /FunctionType /Two >>",
        "<< /C0 [0] /C1 [1] >>",
        "<< /FunctionType >>",
        "<< /FunctionType 99999999999999999999 >>",
        "<< /FunctionType 4294967298 >>",  // wraps to 2 in 32 bits
        "<< /FunctionType 3 /Functions [] /Bounds [] /Encode [] >>",
        "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>",
        "<< /FunctionType 0 /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Size 2 /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Size [0] /BitsPerSample 8 >>",
        "<< /FunctionType 0 /Size [2] /BitsPerSample 0 >>",
        "<< /FunctionType 0 /Size [2] /BitsPerSample 33 >>",
        "<< /FunctionType 0 /Size [2] /BitsPerSample 8.0 >>",
        "",
    };
    for (const char* dict : dicts) {
        // The 64 bytes are more than any sampled entry with a usable size would need, so a short
        // table cannot be what causes the refusal.
        CorColorSpaceDef d = parsed(dict, 1, 1, std::vector<uint8_t>(64, 0x80));
        EXPECT_FALSE(d.has_function) << dict;
        EXPECT_EQ(d.function_type, -1) << dict;
    }
    // A failed load keeps the function that was there.
    CorColorSpaceDef d = parsed("<< /FunctionType 2 /C1 [0.5] >>", 1, 1);
    parse_pdf_function("<< /FunctionType 3 >>", {}, 1, 1, d);
    ASSERT_TRUE(d.has_function);
    expect_floats(eval(d, 1.0f), {0.5f});
}

TEST(SampledFunction, LoadsDefaultsAndChecksTableSize) {
    const std::string four_outputs = "<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Range [0 1 0 1 0 1 0 1] >>";
    // Two samples of four 8-bit outputs need 8 bytes; 7 is one too few.
    EXPECT_FALSE(parsed(four_outputs, 1, 4, std::vector<uint8_t>(7)).has_function);
    CorColorSpaceDef d = parsed(four_outputs, 1, 4, std::vector<uint8_t>(20, 1));
    ASSERT_TRUE(d.has_function);
    EXPECT_EQ(d.function_type, 0);
    EXPECT_EQ(d.function_inputs, 1);
    EXPECT_EQ(d.function_outputs, 4);
    EXPECT_EQ(d.samples.size(), 8u);  // only the bytes the table needs
    expect_floats(d.domain, {0, 1});
    // The default Encode runs from 0 to Size - 1 for each input, here 0 to 1.
    expect_floats(d.encode, {0, 1});
    expect_floats(d.decode, {0, 1, 0, 1, 0, 1, 0, 1});  // a copy of Range
    EXPECT_TRUE(d.c0.empty() && d.c1.empty());

    // Without Range: n from the caller; Decode pairs [0 1]; two inputs get two domain pairs.
    d = parsed("<< /FunctionType 0 /Size [3 2] /BitsPerSample 4 /Encode [0 1] >>", 2, 3, std::vector<uint8_t>(9));
    // The table needs exactly the 9 bytes given. Two inputs need four Encode values, so the single
    // pair is dropped as a whole and the sizes 3 and 2 supply 0 2 and 0 1.
    ASSERT_TRUE(d.has_function);
    EXPECT_EQ(d.function_inputs, 2);
    EXPECT_EQ(d.function_outputs, 3);
    expect_floats(d.domain, {0, 1, 0, 1});
    expect_floats(d.encode, {0, 2, 0, 1});  // the given Encode had the wrong length
    expect_floats(d.decode, {0, 1, 0, 1, 0, 1});
    // 3 x 2 samples x 3 outputs x 4 bits = 72 bits.
    EXPECT_FALSE(parsed("<< /FunctionType 0 /Size [3 2] /BitsPerSample 4 >>", 2, 3, std::vector<uint8_t>(8)).has_function);

    // Sizes whose product or bit count overflows 64 bits load nothing and allocate nothing.
    EXPECT_FALSE(parsed("<< /FunctionType 0 /Size [2147483647 2147483647 2147483647] /BitsPerSample 32 >>", 3, 1,
                        std::vector<uint8_t>(16))
                     .has_function);
    // The product of these two sizes, about 4.6e18, still fits; it is the factors of 2 outputs and
    // 32 bits that overflow. The caller passes 0 outputs, so the count comes from the two Range
    // pairs.
    EXPECT_FALSE(parsed("<< /FunctionType 0 /Size [2147483647 2147483647] /BitsPerSample 32 /Range [0 1 0 1] >>", 2, 0,
                        std::vector<uint8_t>(16))
                     .has_function);
}

TEST(SampledFunction, Evaluation) {
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
    CorColorSpaceDef d = parsed("<< /FunctionType 0 /Size [256] /BitsPerSample 8 /Range [0 1] >>", 1, 1, ramp);
    expect_floats(eval(d, 1.0f), {1.0f});
    expect_floats(eval(d, 0.0f), {0.0f});
    // Input 0.5 encodes to position 127.5, halfway between samples 127 and 128, so this fails if
    // the lookup rounds to a sample instead of interpolating.
    expect_floats(eval(d, 0.5f), {127.5f / 255.0f});

    struct Case {
        const char* dict;
        std::vector<uint8_t> bytes;
        float x;
        Floats want;
    };
    // Samples are read from the highest bit down and packed across byte borders: 0x40 holds the
    // 1-bit samples 0 and 1. Raw values scale by the largest value of their depth, so 102 gives
    // 102 / 255 = 0.4. Encoded positions are clamped to the table: Encode [0 9] at 1 asks for
    // sample 9 and gets sample 2. Range clamps last, after Decode has turned 255 into 4.
    const Case cases[] = {
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 16 >>", {0, 0, 0xFF, 0xFF}, 0.25f, {0.25f}},
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 32 >>", {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 1.0f, {1.0f}},
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 1 >>", {0x40}, 1.0f, {1.0f}},
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 1 >>", {0x40}, 0.0f, {0.0f}},
        // Two 12-bit outputs per sample: 0x000 0xFFF | 0xFFF 0x000.
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 12 /Range [0 1 0 1] >>", {0x00, 0x0F, 0xFF, 0xFF, 0xF0, 0x00},
         0.5f, {0.5f, 0.5f}},
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 12 /Range [0 1 0 1] >>", {0x00, 0x0F, 0xFF, 0xFF, 0xF0, 0x00},
         1.0f, {1.0f, 0.0f}},
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Decode [1 0] >>", {0, 255}, 1.0f, {0.0f}},
        {"<< /FunctionType 0 /Size [2] /BitsPerSample 8 /Decode [0 4] /Range [0 2] >>", {0, 255}, 1.0f, {2.0f}},
        {"<< /FunctionType 0 /Size [3] /BitsPerSample 8 /Encode [2 0] >>", {0, 51, 255}, 0.0f, {1.0f}},
        {"<< /FunctionType 0 /Size [3] /BitsPerSample 8 /Encode [0 9] >>", {0, 51, 255}, 1.0f, {1.0f}},
        {"<< /FunctionType 0 /Size [1] /BitsPerSample 8 >>", {102}, 0.7f, {0.4f}},
    };
    for (const Case& c : cases) {
        // The caller asks for one output in every case, yet the 12-bit cases yield two: a Range in
        // the dictionary overrides the caller's count.
        CorColorSpaceDef f = parsed(c.dict, 1, 1, c.bytes);
        ASSERT_TRUE(f.has_function) << c.dict;
        expect_floats(eval(f, c.x), c.want);
    }
}

TEST(SampledFunction, EvaluatesNothingItCannotRead) {
    // Two Size values load but cannot be evaluated for one input.
    CorColorSpaceDef d = parsed("<< /FunctionType 0 /Size [4 4] /BitsPerSample 8 >>", 1, 1, std::vector<uint8_t>(16));
    // The 16 bytes match 4 x 4 samples, so loading succeeds; evaluation refuses because one
    // operand cannot index two dimensions.
    ASSERT_TRUE(d.has_function);
    EXPECT_FALSE(evaluate_tint_function(d, {0.5f}).has_value());

    // A record whose table is shorter than its sizes say (built by hand) reads nothing past it.
    d = parsed("<< /FunctionType 0 /Size [4] /BitsPerSample 8 >>", 1, 1, std::vector<uint8_t>(4, 9));
    // Input 0 needs only sample 0, which is still there, while input 1 needs sample 3, past the
    // shortened table.
    d.samples.resize(2);
    EXPECT_TRUE(evaluate_tint_function(d, {0.0f}).has_value());
    EXPECT_FALSE(evaluate_tint_function(d, {1.0f}).has_value());

    // Not-a-number operands and no operands give nothing; no function gives nothing.
    d = parsed("<< /FunctionType 2 >>", 1, 1);
    EXPECT_FALSE(evaluate_tint_function(d, {std::numeric_limits<float>::quiet_NaN()}).has_value());
    EXPECT_FALSE(evaluate_tint_function(d, {}).has_value());
    EXPECT_FALSE(evaluate_tint_function(CorColorSpaceDef{}, {0.5f}).has_value());
}

TEST(PdfFunction, OutputCountsFromTheFileAreBounded) {
    // An alternate space claiming two billion components must not size the arrays.
    EXPECT_FALSE(parsed("<< /FunctionType 2 >>", 1, 2000000000).has_function);
    EXPECT_FALSE(parsed("<< /FunctionType 0 /Size [2] /BitsPerSample 8 >>", 1, 2000000000, std::vector<uint8_t>(64))
                     .has_function);
    // The input count needs a bound as well, since it sizes the default Domain.
    EXPECT_FALSE(parsed("<< /FunctionType 0 /Size [2] /BitsPerSample 8 >>", 2000000000, 1, std::vector<uint8_t>(64))
                     .has_function);
    // Fifteen outputs must still load, so the bound cannot be set below that.
    EXPECT_TRUE(parsed("<< /FunctionType 2 >>", 1, 15).has_function);
}

TEST(LoadPdfFunction, InlineReferencedAndRefused) {
    using namespace corvane_test;
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // string at once.
    const std::string samples("\x00\xff", 2);
    std::map<int, std::string> objs = simple_pages(1);
    objs[20] = stream_body(samples, "/FunctionType 0 /Size [2] /BitsPerSample 8 /Domain [0 1]");
    objs[21] = "<< /FunctionType 2 /C1 [0.25] >>";
    objs[22] = "[ << /FunctionType 2 >> ]";
    objs[23] = stream_body(std::string("x\x9c\x63\xf8\x0f\x00\x01\x01\x01\x00", 10),
                           "/Filter /FlateDecode /FunctionType 0 /Size [2] /BitsPerSample 8");
    auto doc = open_text(classic_pdf(objs));
    ASSERT_TRUE(doc);

    CorColorSpaceDef d;
    // Blanks around the reference are ignored. The stream's dictionary describes the function and
    // its data is the table.
    load_pdf_function(" 20 0 R ", doc.get(), 1, 1, d, 0);
    ASSERT_TRUE(d.has_function);
    expect_floats(eval(d, 1.0f), {1.0f});

    // The record is reset before each load, because a refused load would keep the previous
    // function and has_function would still read true.
    d = CorColorSpaceDef{};
    load_pdf_function("21 0 R", doc.get(), 1, 1, d, 0);
    ASSERT_TRUE(d.has_function);
    expect_floats(eval(d, 1.0f), {0.25f});

    d = CorColorSpaceDef{};
    load_pdf_function("23 0 R", doc.get(), 1, 1, d, 0);  // Flate-compressed table 00 FF
    ASSERT_TRUE(d.has_function);
    expect_floats(eval(d, 1.0f), {1.0f});

    d = CorColorSpaceDef{};
    // An inline dictionary resolves nothing, so it loads without a document.
    load_pdf_function("<< /FunctionType 2 /C1 [0.75] >>", nullptr, 1, 1, d, 0);
    ASSERT_TRUE(d.has_function);
    expect_floats(eval(d, 1.0f), {0.75f});

    // The document pointers are borrowed from doc, which outlives the loop. The dictionary at
    // depth 11 is well formed, so only the depth can refuse it.
    const struct {
        const char* text;
        CorPdfDocument* doc;
        int depth;
    } refused[] = {
        {"22 0 R", doc.get(), 0},                     // array of functions in an object
        {"[21 0 R 21 0 R]", doc.get(), 0},            // array of functions
        {"/Identity", doc.get(), 0},
        {"21 0 R", nullptr, 0},                       // references need a document
        {"99 0 R", doc.get(), 0},                     // missing object
        {"<< /FunctionType 2 >>", doc.get(), 11},     // depth bound
        {"   ", doc.get(), 0},
    };
    for (const auto& r : refused) {
        CorColorSpaceDef none;
        load_pdf_function(r.text, r.doc, 1, 1, none, r.depth);
        EXPECT_FALSE(none.has_function) << r.text;
    }
}

}  // namespace
}  // namespace CorExtract
