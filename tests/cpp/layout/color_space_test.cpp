/*
 * Checks how PDF color space values, /ColorSpace dictionaries and embedded ICC profiles turn into
 * CorColorSpaceDef records. Small helpers assemble ICC profiles byte by byte; these go into the
 * streams of PDF documents built in memory, and the parsers under test read them back by object
 * number. Many cases are plain text parsed with no document at all. Results are mostly compared
 * through four integers (kind, component count, and the same two for the base space), with extra
 * checks on matrices, tone curves and tint functions. Several tests pin limits: nesting depth,
 * total sample bytes, parse time and reads at the edge of a buffer.
 */
#include "layout/color_space.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "../document/pdf_fixture.h"
#include "layout/icc_profile.h"
#include "layout/page_resources.h"

namespace CorExtract {
namespace {

using namespace corvane_test;

// Expected values for the four fields that expect_shape compares. Kinds are written as plain
// numbers: 0 none, 1 gray, 2 RGB, 3 CMYK, 4 Lab, 5 ICC-based, 6 Separation, 7 DeviceN, 8 Indexed,
// 9 Pattern. The base pair stays 0, 0 for a space that is not built on another one.
struct Shape {
    int kind, components, base_kind, base_components;
};

// The label is streamed into each failure message, because the table-driven callers would
// otherwise not show which row failed.
void expect_shape(const CorColorSpaceDef& d, Shape want, const std::string& what) {
    EXPECT_EQ(d.kind, want.kind) << what;
    EXPECT_EQ(d.components, want.components) << what;
    EXPECT_EQ(d.base_kind, want.base_kind) << what;
    EXPECT_EQ(d.base_components, want.base_components) << what;
}

// --- ICC profiles built byte by byte --------------------------------------------------------

void put_be32(std::string& s, uint32_t v) {
    // Most significant byte first, as ICC data requires: 0x00010000 becomes 00 01 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void put_be16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}
// Signed 16.16 fixed point. The step through int32_t keeps negative values defined: -0.5 becomes
// -32768 and then 0xFFFF8000. Fractions are truncated, so a value can lose up to 1/65536, which is
// why the matrix checks use a tolerance.
uint32_t fixed16(double v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0)); }

// The result is 20 bytes: signature, four reserved bytes and three 4-byte numbers. The reader
// tests rely on that exact length.
std::string xyz_tag(double x, double y, double z) {
    std::string t = "XYZ ";
    put_be32(t, 0);
    put_be32(t, fixed16(x));
    put_be32(t, fixed16(y));
    put_be32(t, fixed16(z));
    return t;
}
// Takes 12 bytes plus 2 per entry. A nonzero count_override changes only the declared count, so
// the header can promise more entries than follow; 0 means the real count.
std::string curv_tag(const std::vector<uint16_t>& entries, uint32_t count_override = 0) {
    std::string t = "curv";
    put_be32(t, 0);
    put_be32(t, count_override ? count_override : static_cast<uint32_t>(entries.size()));
    for (uint16_t e : entries) put_be16(t, e);
    return t;
}
// A 16-byte tag holding one parameter, which is complete for function type 0. The caller appends
// bytes for other types.
std::string para_tag(uint16_t function_type, double gamma) {
    std::string t = "para";
    put_be32(t, 0);
    put_be16(t, function_type);
    put_be16(t, 0);
    put_be32(t, fixed16(gamma));
    return t;
}

// One entry of the profile's tag table. A nonzero size_override is written to the table instead of
// the length of the data, while the data itself stays as given.
struct Tag {
    std::string signature;
    std::string data;
    uint32_t size_override = 0;
};

// Lays out a 128-byte header with the color space signature at byte 16, a tag count at byte 128,
// 12-byte table entries from byte 132, and then the tag data back to back without padding.
// count_override changes the declared count only; offsets still follow the real number of tags.
std::string icc_profile(const std::vector<Tag>& tags, const char* space = "RGB ", uint32_t count_override = 0) {
    std::string p(128, '\0');
    p.replace(16, 4, space);
    put_be32(p, count_override ? count_override : static_cast<uint32_t>(tags.size()));
    // Offsets count from the start of the profile. With six tags the data begins at 132 + 72 =
    // 204, so a 20-byte first tag puts the second at 224.
    uint32_t offset = static_cast<uint32_t>(132 + 12 * tags.size());
    std::string data;
    for (const Tag& t : tags) {
        p += t.signature;
        put_be32(p, offset + static_cast<uint32_t>(data.size()));
        put_be32(p, t.size_override ? t.size_override : static_cast<uint32_t>(t.data.size()));
        data += t.data;
    }
    return p + data;
}

// The order matters to callers: they replace index 3 (rTRC) and index 5 (bTRC) by position. The
// three curves deliberately use three encodings: a single gamma entry, a parametric curve and a
// sampled table.
std::vector<Tag> srgb_like_tags() {
    return {{"rXYZ", xyz_tag(0.4361, 0.2225, 0.0139)}, {"gXYZ", xyz_tag(0.3851, 0.7169, 0.0971)},
            {"bXYZ", xyz_tag(0.1431, 0.0606, 0.7141)}, {"rTRC", curv_tag({0x0233})},  // gamma 2.2
            {"gTRC", para_tag(0, 1.8)},                {"bTRC", curv_tag({0, 0x8000, 0xFFFF})}};
}

// Produces a zlib stream, the format that /FlateDecode expects. The buffer starts at the
// worst-case size, and compress writes the real length back into size before the string is cut to
// it.
std::string deflate(const std::string& in) {
    uLongf size = compressBound(in.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(in.data()), in.size());
    out.resize(size);
    return out;
}

// --- names and arrays ------------------------------------------------------------------------

TEST(ColorSpaceFromName, Families) {
    // Matching is exact and case-sensitive, so devicergb and a name with its slash give kind 0.
    // Families that need parameters, such as Indexed or Separation, are also 0 as bare names,
    // while Pattern is complete without any.
    const struct {
        const char* name;
        Shape want;
    } cases[] = {
        {"G", {1, 1, 0, 0}},          {"DeviceGray", {1, 1, 0, 0}}, {"CalGray", {1, 1, 0, 0}},
        {"RGB", {2, 3, 0, 0}},        {"DeviceRGB", {2, 3, 0, 0}},  {"CalRGB", {2, 3, 0, 0}},
        {"DeviceCMYK", {3, 4, 0, 0}}, {"CMYK", {3, 4, 0, 0}},       {"Lab", {4, 3, 0, 0}},
        {"Pattern", {9, 0, 0, 0}},    {"I", {0, 0, 0, 0}},          {"Indexed", {0, 0, 0, 0}},
        {"ICCBased", {0, 0, 0, 0}},   {"Separation", {0, 0, 0, 0}}, {"DeviceN", {0, 0, 0, 0}},
        {"devicergb", {0, 0, 0, 0}},  {"/DeviceRGB", {0, 0, 0, 0}}, {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) expect_shape(color_space_from_name(c.name), c.want, c.name);
    // A bare Lab name carries no dictionary, so the white point must come from the default, D50.
    CorColorSpaceDef lab = color_space_from_name("Lab");
    EXPECT_FLOAT_EQ(lab.white_point[0], 0.9642f);
    EXPECT_FLOAT_EQ(lab.white_point[2], 0.8249f);
}

// Indexed has one component whatever its base, and a nested Indexed reports the inner one as its
// base. For ICCBased, /N of 1, 3 or 4 without a usable profile becomes the device space, /N 2 is
// kept as given, and a missing or zero /N counts as 3. DeviceN counts only the names in its array,
// so [/A 5 /B (c)] gives 2, with a minimum of 1.
TEST(ParseColorSpaceValue, ValuesWithoutDocument) {
    const struct {
        const char* text;
        Shape want;
    } cases[] = {
        {"[/Indexed /DeviceRGB 255 <00FF00>]", {8, 1, 2, 3}},
        {" [/I/G 1(ab)] ", {8, 1, 1, 1}},
        {"[/Indexed [/Indexed /DeviceCMYK 1 <>] 1 <>]", {8, 1, 8, 1}},
        {"[/Indexed]", {8, 1, 0, 0}},
        {"[/ICCBased << /N 3 >>]", {2, 3, 0, 0}},
        {"[/ICCBased << /N 1 /Alternate /DeviceGray >>]", {1, 1, 0, 0}},
        {"[/ICCBased << /N 4 >>]", {3, 4, 0, 0}},
        {"[/ICCBased << /N 2 >>]", {5, 2, 0, 0}},
        {"[/ICCBased << /N 0 >>]", {5, 3, 0, 0}},
        {"[/ICCBased << /Alternate /DeviceRGB >>]", {5, 3, 0, 0}},
        {"[/ICCBased]", {5, 3, 0, 0}},
        {"[/ICCBased /DeviceRGB]", {5, 3, 0, 0}},
        {"[/ICCBased 5 0 R]", {5, 3, 0, 0}},  // no document to follow the reference
        {"/Pattern", {9, 0, 0, 0}},
        {"[/Pattern]", {9, 0, 0, 0}},
        {"[/Pattern /DeviceRGB]", {9, 3, 2, 3}},
        {"/CalRGB", {2, 3, 0, 0}},
        {"[/CalRGB << /Gamma [2.2 2.2 2.2] >>]", {2, 3, 0, 0}},
        {"[/CalGray << /WhitePoint [1 1 1] >>]", {1, 1, 0, 0}},
        {"[/DeviceRGB]", {2, 3, 0, 0}},
        {"[/Lab]", {4, 3, 0, 0}},
        {"[/Separation /Spot /DeviceCMYK]", {6, 1, 3, 4}},
        {"[/Separation /Spot]", {6, 1, 0, 0}},
        {"[/Separation /All [/ICCBased << /N 4 >>] 3 0 R]", {6, 1, 3, 4}},
        {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK 12 0 R]", {7, 2, 3, 4}},
        {"[/DeviceN [/A 5 /B (c)] /DeviceGray]", {7, 2, 1, 1}},
        {"[/DeviceN [] /DeviceGray]", {7, 1, 1, 1}},
        {"[/DeviceN 7 0 R /DeviceRGB]", {7, 1, 2, 3}},
        {"[/DeviceN]", {7, 1, 0, 0}},
        {"[/Foo /DeviceRGB]", {0, 0, 0, 0}},
        {"[5 /DeviceRGB]", {0, 0, 0, 0}},
        {"[]", {0, 0, 0, 0}},
        {"<< /N 3 >>", {0, 0, 0, 0}},
        {"42", {0, 0, 0, 0}},
        {"  ", {0, 0, 0, 0}},
        {"/Unknown", {0, 0, 0, 0}},
        {"/Indexed", {0, 0, 0, 0}},
        {"5 0 R", {0, 0, 0, 0}},
    };
    // With a null document a reference cannot be followed: a bare 5 0 R gives kind 0, while inside
    // ICCBased it still yields the three-component default.
    for (const auto& c : cases) expect_shape(parse_color_space_value(c.text, nullptr, nullptr, 0), c.want, c.text);
}

// A white point is taken as a whole or not at all. With [0.9505 0 1.089] the zero Y rejects all
// three numbers, so X also returns to 0.9642; an array of two numbers is treated the same way.
TEST(ParseColorSpaceValue, LabWhitePoint) {
    const struct {
        const char* text;
        float x, y, z;
    } cases[] = {
        {"[/Lab 5 0 R]", 0.9642f, 1.0f, 0.8249f},
        {"[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>]", 0.9505f, 1.0f, 1.089f},
        {"[/Lab << /WhitePoint [0.9505 0 1.089] >>]", 0.9642f, 1.0f, 0.8249f},
        {"[/Lab << /WhitePoint [0.9505 1] >>]", 0.9642f, 1.0f, 0.8249f},
        {"[/Lab << /BlackPoint [0.9 0.9 0.9] >>]", 0.9642f, 1.0f, 0.8249f},
    };
    for (const auto& c : cases) {
        CorColorSpaceDef d = parse_color_space_value(c.text, nullptr, nullptr, 0);
        EXPECT_EQ(d.kind, ColorSpaceKind::Lab) << c.text;
        EXPECT_FLOAT_EQ(d.white_point[0], c.x) << c.text;
        EXPECT_FLOAT_EQ(d.white_point[1], c.y) << c.text;
        EXPECT_FLOAT_EQ(d.white_point[2], c.z) << c.text;
    }
}

TEST(ParseColorSpaceValue, InlineTintFunction) {
    CorColorSpaceDef d = parse_color_space_value(
        "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>]",
        nullptr, nullptr, 0);
    ASSERT_TRUE(d.has_function);
    // One input because a Separation has one tint component; four outputs match both the CMYK
    // alternate and the lengths of C0 and C1.
    EXPECT_EQ(d.function_inputs, 1);
    EXPECT_EQ(d.function_outputs, 4);
    // Lab has no count of its own in the record it comes from only by kind: 3 outputs.
    d = parse_color_space_value("[/Separation /S /Lab << /FunctionType 2 >>]", nullptr, nullptr, 0);
    EXPECT_EQ(d.function_outputs, 3);
    // An unusable alternate asks for no particular count: the function's own arrays decide.
    d = parse_color_space_value("[/Separation /S /Bogus << /FunctionType 2 /C1 [1 1] >>]", nullptr, nullptr, 0);
    EXPECT_EQ(d.base_kind, 0);
    EXPECT_EQ(d.function_outputs, 2);
    // A function wrapped in an array is not loaded, even though the dictionary inside would be
    // accepted by itself.
    d = parse_color_space_value("[/Separation /S /DeviceGray [<< /FunctionType 2 >>]]", nullptr, nullptr, 0);
    EXPECT_FALSE(d.has_function);
}

// --- /ColorSpace dictionaries ---------------------------------------------------------------

std::string name_chain(int entries) {
    // Builds a chain in which only the last entry holds a real space: name_chain(2) gives << /C1
    // /C2 /C2 /DeviceRGB >>.
    std::string dict = "<<";
    for (int i = 1; i <= entries; ++i)
        dict += " /C" + std::to_string(i) + (i == entries ? " /DeviceRGB" : " /C" + std::to_string(i + 1));
    return dict + " >>";
}

TEST(LoadColorSpaceResources, NamesOfOtherEntries) {
    ColorSpaceMap map;
    // Eleven entries are the longest chain that still resolves from its first name.
    load_color_space_resources(nullptr, name_chain(11), map);
    EXPECT_EQ(map.size(), 11u);
    EXPECT_EQ(map["C1"].kind, ColorSpaceKind::DeviceRGB);
    map.clear();
    // With twelve entries C1 runs out of depth, but C2 has only eleven ahead of it and must
    // resolve. Giving up on C1 must therefore not leave a failed result behind for the names it
    // passed through.
    load_color_space_resources(nullptr, name_chain(12), map);
    EXPECT_EQ(map["C1"].kind, ColorSpaceKind::None);
    EXPECT_EQ(map["C2"].kind, ColorSpaceKind::DeviceRGB);

    map.clear();
    // Loading adds to the map without clearing it: Keep survives, and Self is overwritten by the
    // dictionary's own entry. Idx uses /Base before that key appears in the text, so lookups
    // cannot depend on the order of entries.
    map["Keep"] = color_space_from_name("DeviceCMYK");
    map["Self"] = color_space_from_name("DeviceGray");
    load_color_space_resources(nullptr,
                               "<< /Self /Self /Idx [/Indexed /Base 3 <00>] /Base /DeviceGray /Empty >>", map);
    EXPECT_EQ(map.size(), 4u);  // /Empty has no value
    EXPECT_EQ(map["Self"].kind, ColorSpaceKind::None);  // stored although unusable
    expect_shape(map["Idx"], {8, 1, 1, 1}, "Idx");
    EXPECT_EQ(map["Keep"].kind, ColorSpaceKind::DeviceCMYK);

    map.clear();
    // Empty text and a value that is not a dictionary both leave the map untouched.
    load_color_space_resources(nullptr, "", map);
    load_color_space_resources(nullptr, "/DeviceRGB", map);
    EXPECT_TRUE(map.empty());
}

TEST(LoadColorSpaceResources, LongNameChainsStopAtTheDepthBound) {
    // Every entry names the next: each resolves at most eleven levels and then gives up.
    std::string dict = "<<";
    // The last value, /N2000, is not a key of the dictionary, so even the short chains near the
    // end resolve to nothing. All 2000 keys are stored all the same.
    for (int i = 0; i < 2000; ++i) dict += " /N" + std::to_string(i) + " /N" + std::to_string(i + 1);
    dict += " >>";
    ColorSpaceMap map;
    load_color_space_resources(nullptr, dict, map);
    EXPECT_EQ(map.size(), 2000u);
    EXPECT_EQ(map["N0"].kind, ColorSpaceKind::None);
}

TEST(LoadColorSpaceResources, ManyNamesOfOneLargeEntryParseItOnce) {
    // The hex string alone is 1,048,576 characters, so each extra pass over the entry is costly
    // enough to show up in the timing.
    std::string dict = "<< /Big [/Indexed /DeviceRGB 255 <" + std::string(1 << 20, 'A') + ">]";
    for (int i = 0; i < 20000; ++i) dict += " /N" + std::to_string(i) + " /Big";
    dict += " >>";
    // The clock starts after the dictionary text is built, so only the loading is measured.
    auto start = std::chrono::steady_clock::now();
    ColorSpaceMap map;
    load_color_space_resources(nullptr, dict, map);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(map.size(), 20001u);
    expect_shape(map["N19999"], {8, 1, 2, 3}, "N19999");
    EXPECT_LT(seconds, 5.0);  // re-splitting the megabyte for each name took minutes
}

TEST(LoadColorSpaceResources, SampleTablesShareOneBudget) {
    // One 1 MiB table used by 64 Separation entries (and an alias), and a 4 KiB table used twice.
    std::map<int, std::string> objs = simple_pages(1);
    // The declared sizes match the data exactly: 262144 samples of 32 bits, one output for gray,
    // are 1,048,576 bytes. The small table is 1024 x 4 = 4096 bytes.
    objs[20] = stream_body(std::string(1 << 20, '\x7f'), "/FunctionType 0 /Size [262144] /BitsPerSample 32");
    objs[21] = stream_body(std::string(4096, '\x7f'), "/FunctionType 0 /Size [1024] /BitsPerSample 32");
    auto doc = open_text(classic_pdf(objs));
    std::string dict = "<<";
    // Numbering from 100 keeps three digits in each name, so text order and numeric order agree
    // from S100 to S163.
    for (int i = 0; i < 64; ++i) dict += " /S" + std::to_string(100 + i) + " [/Separation /X /DeviceGray 20 0 R]";
    dict += " /Small [/Separation /X /DeviceGray 21 0 R] /A_small [/Separation /X /DeviceGray 21 0 R] /Alias /S100 >>";
    ColorSpaceMap map;
    load_color_space_resources(doc.get(), dict, map);
    // Each entry's samples are added up, the alias's own copy included. Without a limit the 64
    // large tables alone would hold 64 MiB.
    size_t held = 0, with_function = 0;
    for (const auto& [name, space] : map) {
        held += space.samples.size();
        with_function += space.has_function;
        // An entry that gets no table must still be a Separation, so the budget costs it only the
        // function.
        EXPECT_EQ(space.kind, ColorSpaceKind::Separation) << name;
    }
    EXPECT_LE(held, size_t{16} << 20);
    // A lower bound next to the upper one, so that a loader which drops nearly all tables does not
    // pass.
    EXPECT_GE(with_function, 12u);
    EXPECT_TRUE(map["A_small"].has_function);
    EXPECT_TRUE(map["Alias"].has_function);
    EXPECT_TRUE(map["S100"].has_function);
    EXPECT_FALSE(map["S163"].has_function) << "the budget is spent: fallbacks from here on";
    EXPECT_TRUE(map["Small"].has_function) << "a small copy still fits what the large ones left";

    // Without the dictionary around it, a single value loads its table whatever its size.
    CorColorSpaceDef single = parse_color_space_value("[/Separation /X /DeviceGray 20 0 R]", doc.get(), nullptr, 0);
    EXPECT_EQ(single.samples.size(), size_t{1} << 20);
}

// --- objects and ICC profiles ---------------------------------------------------------------

class ColorSpaceObjects : public ::testing::Test {
protected:
    // Builds one document whose object numbers the tests below refer to. Objects 10 to 12 hold
    // bytes that are no profile, so only their /N can decide the result; 13 is the well-formed RGB
    // profile that most of the others vary in one respect.
    void SetUp() override {
        std::map<int, std::string> objs = simple_pages(1);
        auto profile = [&](int num, const std::string& bytes, const std::string& extra = "/N 3") {
            objs[num] = stream_body(bytes, extra);
        };
        profile(10, "gray", "/N 1");
        profile(11, "cmyk", "/N 4");
        profile(12, "two", "/N 2");
        profile(13, icc_profile(srgb_like_tags()));
        std::vector<Tag> para1 = srgb_like_tags();
        para1[3] = {"rTRC", para_tag(1, 2.2) + std::string(4, '\0')};
        profile(14, icc_profile(para1));
        // The tags are the same as in object 13; only the header's color space differs, so a
        // refusal must come from the header.
        profile(15, icc_profile(srgb_like_tags(), "GRAY"));
        std::vector<Tag> twice = srgb_like_tags();
        // Appended last, this repeats a signature already in the table and shows which of the two
        // is used.
        twice.push_back({"rXYZ", xyz_tag(0.5, 0.25, 0.125)});
        profile(16, icc_profile(twice));
        std::vector<Tag> zero_gamma = srgb_like_tags();
        zero_gamma[3] = {"rTRC", curv_tag({0})};
        profile(17, icc_profile(zero_gamma));
        // One byte short of the 132 that a header and tag count take.
        profile(18, std::string(131, 'x'));
        objs[19] = "/DeviceRGB";
        objs[20] = "[/Indexed /DeviceRGB 1 <000000FFFFFF>]";
        // Objects 21 and 22 refer to each other, so following them never reaches a value.
        objs[21] = "22 0 R";
        objs[22] = "21 0 R";
        profile(23, deflate(icc_profile(srgb_like_tags())), "/N 3 /Filter /FlateDecode");
        std::vector<Tag> hostile = srgb_like_tags();
        // Both numbers are chosen to wrap in 32 bits: 12 + 2 x 0xFFFFFFFF becomes 10, and the
        // tag's offset 294 + 0xFFFFFFF0 becomes 278. A bounds check done in 32-bit sums would
        // accept the tag.
        hostile[5] = {"bTRC", curv_tag({1, 2}, 0xFFFFFFFFu), 0xFFFFFFF0u};
        profile(24, icc_profile(hostile));
        profile(25, icc_profile(srgb_like_tags(), "RGB ", 0xFFFFFFFFu));
        profile(26, "", "/N 3");
        objs[27] = stream_body("x", "/Alternate /DeviceRGB");
        objs[30] = "<< /FunctionType 2 /C1 [0 0 0 1] >>";
        // Two by two samples with four 8-bit outputs need 2 x 2 x 4 = 16 bytes, which fits a
        // DeviceN of two inks over CMYK.
        objs[31] = stream_body(std::string(16, '\x40'), "/FunctionType 0 /Size [2 2] /BitsPerSample 8");
        objs[32] = "[/Cyan /Magenta]";
        doc = open_text(classic_pdf(objs));
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use doc
        // without checking it again.
        ASSERT_TRUE(doc);
    }
    // The parser gets a raw pointer; the fixture's shared_ptr keeps the document alive for the
    // whole test.
    CorColorSpaceDef value(const std::string& text) { return parse_color_space_value(text, doc.get(), nullptr, 0); }
    std::shared_ptr<CorPdfDocument> doc;
};

TEST_F(ColorSpaceObjects, ProfileStreamsByComponentCount) {
    expect_shape(value("[/ICCBased 10 0 R]"), {1, 1, 0, 0}, "N 1");
    expect_shape(value("[/ICCBased 11 0 R]"), {3, 4, 0, 0}, "N 4");
    expect_shape(value("[/ICCBased 12 0 R]"), {5, 2, 0, 0}, "N 2");
    expect_shape(value("[/ICCBased 19 0 R]"), {2, 3, 0, 0}, "object holding a name");
    // Unlike the name in object 19, an Indexed array does not replace the ICCBased space; only its
    // component count of 1 is taken over.
    expect_shape(value("[/ICCBased 20 0 R]"), {5, 1, 0, 0}, "object holding an Indexed array");
    expect_shape(value("20 0 R"), {8, 1, 2, 3}, "reference to an Indexed array");
    expect_shape(value("19 0 R"), {2, 3, 0, 0}, "reference to a name");
    // A cycle must end rather than recurse forever. By itself it gives kind 0, while within
    // ICCBased the three-component default remains.
    expect_shape(value("21 0 R"), {0, 0, 0, 0}, "reference cycle");
    expect_shape(value("[/ICCBased 21 0 R]"), {5, 3, 0, 0}, "reference cycle in ICCBased");
    expect_shape(value("[/ICCBased 27 0 R]"), {5, 3, 0, 0}, "stream without /N");
    expect_shape(value("[/ICCBased 99 0 R]"), {5, 3, 0, 0}, "missing object");
    // Object 10 is usable, so the refusal comes from the depth argument alone. Depths 0 to 10 are
    // the eleven levels that the name chains above also reach.
    expect_shape(parse_icc_based_color_space(10, doc.get(), nullptr, 11), {0, 0, 0, 0}, "depth bound");
    expect_shape(parse_icc_based_color_space(0, doc.get(), nullptr, 0), {0, 0, 0, 0}, "object 0");
}

TEST_F(ColorSpaceObjects, RgbMatrixProfiles) {
    CorColorSpaceDef d = value("[/ICCBased 13 0 R]");
    expect_shape(d, {5, 3, 0, 0}, "calibrated");
    ASSERT_TRUE(d.icc_calibrated);
    // Row-major: each row is X, Y or Z and each column a colorant, so the first row takes the X
    // values of red, green and blue from three different tags.
    const float want[9] = {0.4361f, 0.3851f, 0.1431f, 0.2225f, 0.7169f, 0.0606f, 0.0139f, 0.0971f, 0.7141f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(d.rgb_to_xyz[i], want[i], 1e-4) << i;
    EXPECT_EQ(d.tone_curves[0].kind, 1);
    // A single curv entry is an 8.8 fixed-point gamma: 0x0233 is 563, and 563 / 256 is about
    // 2.199.
    EXPECT_NEAR(d.tone_curves[0].gamma, 0x0233 / 256.0, 1e-6);
    EXPECT_EQ(d.tone_curves[1].kind, 1);
    EXPECT_NEAR(d.tone_curves[1].gamma, 1.8, 1e-4);
    // These two are ASSERT so that a missing table stops the test before table[1] is read.
    ASSERT_EQ(d.tone_curves[2].kind, 2);
    ASSERT_EQ(d.tone_curves[2].table.size(), 3u);
    EXPECT_NEAR(d.tone_curves[2].table[1], 0x8000 / 65535.0, 1e-6);

    EXPECT_TRUE(value("[/ICCBased 23 0 R]").icc_calibrated) << "Flate-compressed profile";

    const struct {
        const char* text;
        const char* why;
    } uncalibrated[] = {
        {"[/ICCBased 14 0 R]", "para function type 1"},
        {"[/ICCBased 15 0 R]", "not an RGB profile"},
        {"[/ICCBased 18 0 R]", "shorter than a header and tag count"},
        {"[/ICCBased 24 0 R]", "curve table larger than the profile"},
        {"[/ICCBased 26 0 R]", "empty stream"},
    };
    // Calibration is all or nothing. In object 24 the colorants and the red curve are readable and
    // only the blue curve is bad, yet the matrix must keep its default 0 at index 1 and the red
    // curve its kind 0.
    for (const auto& u : uncalibrated) {
        CorColorSpaceDef x = value(u.text);
        expect_shape(x, {5, 3, 0, 0}, u.why);
        EXPECT_FALSE(x.icc_calibrated) << u.why;
        EXPECT_EQ(x.tone_curves[0].kind, 0) << u.why;
        EXPECT_FLOAT_EQ(x.rgb_to_xyz[1], 0.0f) << u.why;
    }
    // A tag count far beyond the table: only the entries inside the profile are read.
    EXPECT_TRUE(value("[/ICCBased 25 0 R]").icc_calibrated);

    // The first rXYZ has X = 0.4361, so 0.5 can come only from the duplicate. Index 3 is the red
    // column's Y.
    d = value("[/ICCBased 16 0 R]");
    ASSERT_TRUE(d.icc_calibrated);
    EXPECT_NEAR(d.rgb_to_xyz[0], 0.5, 1e-4) << "the later rXYZ wins";
    EXPECT_NEAR(d.rgb_to_xyz[3], 0.25, 1e-4);

    d = value("[/ICCBased 17 0 R]");
    ASSERT_TRUE(d.icc_calibrated);
    EXPECT_EQ(d.tone_curves[0].kind, 1);
    EXPECT_FLOAT_EQ(d.tone_curves[0].gamma, 1.0f) << "curv gamma 0 counts as 1";
}

TEST_F(ColorSpaceObjects, TintFunctionsThroughReferences) {
    CorColorSpaceDef d = value("[/Separation /Spot /DeviceCMYK 30 0 R]");
    expect_shape(d, {6, 1, 3, 4}, "Separation");
    ASSERT_TRUE(d.has_function);
    EXPECT_EQ(d.function_inputs, 1);
    EXPECT_EQ(d.function_outputs, 4);

    // The two entries of /Size give two inputs, equal to the number of ink names; the alternate
    // gives the four outputs.
    d = value("[/DeviceN [/Cyan /Magenta] /DeviceCMYK 31 0 R]");
    expect_shape(d, {7, 2, 3, 4}, "DeviceN");
    ASSERT_TRUE(d.has_function);
    EXPECT_EQ(d.function_inputs, 2);
    EXPECT_EQ(d.function_outputs, 4);

    // Object 32 lists two names, but a reference in this position is not counted through, so the
    // result is the minimum of 1.
    d = value("[/DeviceN 32 0 R /DeviceCMYK 30 0 R]");
    EXPECT_EQ(d.components, 1) << "names array given by reference";
    // A profile claiming two billion components as the alternate loads no function.
    std::map<int, std::string> objs = simple_pages(1);
    objs[10] = stream_body("x", "/N 2000000000");
    auto big = open_text(classic_pdf(objs));
    d = parse_color_space_value("[/Separation /S [/ICCBased 10 0 R] << /FunctionType 2 >>]", big.get(), nullptr, 0);
    // The declared count is kept in the record as it stands; only the function is refused, so a
    // user of base_components must expect such values.
    expect_shape(d, {6, 1, 5, 2000000000}, "huge alternate");
    EXPECT_FALSE(d.has_function);
}

TEST(IccTagReaders, Bounds) {
    std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
    uint32_t v = 0;
    // Offset 1 plus 4 bytes ends exactly at the fifth and last byte, the furthest read that is
    // allowed.
    EXPECT_TRUE(read_be32(bytes, 1, v));
    EXPECT_EQ(v, 0x3456789Au);
    EXPECT_FALSE(read_be32(bytes, 2, v));
    // SIZE_MAX - 1 + 4 wraps around to 2, which would look in range to a check that simply adds.
    EXPECT_FALSE(read_be32(bytes, SIZE_MAX - 1, v));

    // The negative X shows that the fixed-point numbers are read as signed.
    std::string xyz = xyz_tag(-0.5, 1.0, 0.25);
    std::vector<uint8_t> p(xyz.begin(), xyz.end());
    float x, y, z;
    EXPECT_TRUE(read_icc_xyz_tag(p, 0, 20, x, y, z));
    EXPECT_FLOAT_EQ(x, -0.5f);
    EXPECT_FLOAT_EQ(z, 0.25f);
    // A size of 19 is one byte too few, and offset 1 with size 20 runs one byte past the end. In
    // the last call 0xFFFFFFF0 + 20 would wrap to 4 in 32 bits.
    EXPECT_FALSE(read_icc_xyz_tag(p, 0, 19, x, y, z));
    EXPECT_FALSE(read_icc_xyz_tag(p, 1, 20, x, y, z));
    EXPECT_FALSE(read_icc_xyz_tag(p, 0xFFFFFFF0u, 20, x, y, z));

    // Starts with non-default values so that the reset is visible even when the read fails.
    CorToneCurve curve{2, 3.0f, {0.5f}};
    std::string curv = curv_tag({1, 2, 3});
    p.assign(curv.begin(), curv.end());
    EXPECT_FALSE(read_icc_trc_tag(p, 0, 17, curve)) << "size below 12 + 2 x count";
    EXPECT_EQ(curve.kind, 0) << "reset before failing";
    EXPECT_TRUE(curve.table.empty());
    // Three entries need 12 + 2 x 3 = 18 bytes, so 18 is the smallest size accepted.
    EXPECT_TRUE(read_icc_trc_tag(p, 0, 18, curve));
    EXPECT_EQ(curve.table.size(), 3u);
    std::string empty_curve = curv_tag({});
    p.assign(empty_curve.begin(), empty_curve.end());
    // A count of 0 is a valid curve and not an error: the read succeeds and leaves kind 0 with no
    // table.
    EXPECT_TRUE(read_icc_trc_tag(p, 0, 12, curve));
    EXPECT_EQ(curve.kind, 0);
    std::string one = curv_tag({0x0100});
    p.assign(one.begin(), one.end() - 1);
    EXPECT_FALSE(read_icc_trc_tag(p, 0, 12, curve)) << "gamma entry cut off";
    std::string para = para_tag(0, 0.0);
    p.assign(para.begin(), para.end());
    // A parametric gamma of 0 is also replaced by 1, as for a curv entry.
    EXPECT_TRUE(read_icc_trc_tag(p, 0, 16, curve));
    EXPECT_FLOAT_EQ(curve.gamma, 1.0f);
    EXPECT_FALSE(read_icc_trc_tag(p, 0, 15, curve));
    // Long enough for a para tag, so only the unknown signature can cause the refusal.
    std::string other = "sf32" + std::string(12, '\0');
    p.assign(other.begin(), other.end());
    EXPECT_FALSE(read_icc_trc_tag(p, 0, 16, curve));
}

// --- pages ----------------------------------------------------------------------------------

std::string page(int parent, const std::string& extra) {
    // The parent number is the caller's choice and need not match the node that lists the page,
    // which the parent loop test depends on.
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 100 100] " + extra + " >>";
}

// Objects 3 to 6 are pages 0 to 3 and cover the ways to reach a dictionary: inherited from the
// parent, cut off by the page's own /Resources, through two references (7, then 8), and written
// inline.
TEST(PageColorSpaceMap, ResourcesThroughThePageTree) {
    std::map<int, std::string> objs;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 "
              "/Resources << /ColorSpace << /P1 /DeviceCMYK >> >> >>";
    objs[3] = page(2, "");
    objs[4] = page(2, "/Resources << /Font << >> >>");
    objs[5] = page(2, "/Resources 7 0 R");
    objs[6] = page(2, "/Resources << /ColorSpace << /A /DeviceRGB /B [/Indexed /A 3 <>] >> >>");
    objs[7] = "<< /ColorSpace 8 0 R >>";
    objs[8] = "<< /CS0 [/ICCBased 10 0 R] /CS1 /CS0 >>";
    objs[10] = stream_body("g", "/N 1");
    auto doc = open_text(classic_pdf(objs));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->count_pages(), 4);

    ColorSpaceMap inherited = doc->get_page_color_space_map(0);
    ASSERT_EQ(inherited.size(), 1u);
    EXPECT_EQ(inherited["P1"].kind, ColorSpaceKind::DeviceCMYK);
    EXPECT_TRUE(doc->get_page_color_space_map(1).empty()) << "own resources are not merged with the parent's";
    ColorSpaceMap referenced = doc->get_page_color_space_map(2);
    ASSERT_EQ(referenced.size(), 2u);
    EXPECT_EQ(referenced["CS0"].kind, ColorSpaceKind::DeviceGray);
    EXPECT_EQ(referenced["CS1"].kind, ColorSpaceKind::DeviceGray);
    ColorSpaceMap inline_map = doc->get_page_color_space_map(3);
    // The base is the name /A, which is looked up in the same page dictionary and gives RGB.
    expect_shape(inline_map["B"], {8, 1, 2, 3}, "B");
    // Page numbers past either end give an empty map instead of an error.
    EXPECT_TRUE(doc->get_page_color_space_map(4).empty());
    EXPECT_TRUE(doc->get_page_color_space_map(-1).empty());

    EXPECT_EQ(find_page_resources(*doc, 0), "<< /ColorSpace << /P1 /DeviceCMYK >> >>");
    // The page's reference to object 7 is followed, but the one inside its text stays as written;
    // resolving it is left to the later step.
    EXPECT_EQ(find_page_resources(*doc, 2), "<< /ColorSpace 8 0 R >>");
    EXPECT_EQ(find_page_resources(*doc, 9), "");
}

TEST(PageColorSpaceMap, ParentLoopEndsWithoutResources) {
    std::map<int, std::string> objs;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    // The page tree lists object 3 under 2, but its /Parent is 4, whose parent is 3 again. The
    // upward search for resources must notice this and stop.
    objs[3] = page(4, "");
    objs[4] = "<< /Type /Pages /Parent 3 0 R >>";
    auto doc = open_text(classic_pdf(objs));
    ASSERT_EQ(doc->count_pages(), 1);
    EXPECT_EQ(find_page_resources(*doc, 0), "");
    EXPECT_TRUE(doc->get_page_color_space_map(0).empty());
}

TEST(ColorSpaceDictText, ReferencedOrInline) {
    std::map<int, std::string> objs = simple_pages(1);
    objs[20] = "<< /X /DeviceGray >>";
    auto doc = open_text(classic_pdf(objs));
    // A reference is replaced by the text of its object, and an inline dictionary is returned as
    // it stands. A missing object and a missing key both give an empty string.
    EXPECT_EQ(color_space_dict_text(*doc, "<< /ColorSpace 20 0 R >>"), "<< /X /DeviceGray >>");
    EXPECT_EQ(color_space_dict_text(*doc, "<< /ColorSpace << /Y /G >> >>"), "<< /Y /G >>");
    EXPECT_EQ(color_space_dict_text(*doc, "<< /ColorSpace 99 0 R >>"), "");
    EXPECT_EQ(color_space_dict_text(*doc, "<< /Font << >> >>"), "");
}

TEST(CorColorSpaceDef, DefaultsAndDeepCopies) {
    CorColorSpaceDef d;
    EXPECT_EQ(d.kind, ColorSpaceKind::None);
    EXPECT_EQ(d.components, 0);
    EXPECT_FALSE(d.has_function);
    EXPECT_EQ(d.function_type, -1);
    EXPECT_FLOAT_EQ(d.exponent, 1.0f);
    EXPECT_FLOAT_EQ(d.white_point[0], 0.9642f);
    EXPECT_FLOAT_EQ(d.white_point[1], 1.0f);
    EXPECT_FLOAT_EQ(d.white_point[2], 0.8249f);
    EXPECT_FALSE(d.icc_calibrated);
    // Indices 0, 4 and 8 are the diagonal, so the default matrix is the identity.
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(d.rgb_to_xyz[i], i % 4 == 0 ? 1.0f : 0.0f);
    for (const CorToneCurve& c : d.tone_curves) {
        EXPECT_EQ(c.kind, 0);
        EXPECT_FLOAT_EQ(c.gamma, 1.0f);
        EXPECT_TRUE(c.table.empty());
    }
    // Fills a vector in the record and one inside the curve array, since changing the copy must
    // not reach the original through either.
    d.samples = {1, 2, 3};
    d.tone_curves[1].table = {0.5f};
    CorColorSpaceDef copy = d;
    copy.samples[0] = 9;
    copy.tone_curves[1].table[0] = 0.25f;
    EXPECT_EQ(d.samples[0], 1);
    EXPECT_FLOAT_EQ(d.tone_curves[1].table[0], 0.5f);
    CorColorSpaceDef moved = std::move(copy);
    EXPECT_EQ(moved.samples[0], 9);
    EXPECT_TRUE(copy.samples.empty());  // NOLINT(bugprone-use-after-move): moving empties the source
    EXPECT_TRUE(copy.tone_curves[1].table.empty());
}

}  // namespace
}  // namespace CorExtract
