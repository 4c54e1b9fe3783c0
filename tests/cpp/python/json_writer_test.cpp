#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "python/json_writer.h"

using CorExtract::JsonWriter;

namespace {

// What the writer gives for one value, or the message of what it threw.
template <class Write>
std::string written(Write write) {
    JsonWriter w;
    try {
        write(w);
    } catch (const nlohmann::json::type_error& e) {
        return "type_error " + std::string(e.what());
    }
    return w.take();
}

// The library's text for the same value, or the message of what it threw.
std::string dumped(const nlohmann::json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error& e) {
        return "type_error " + std::string(e.what());
    }
}

std::string hex(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : s) out += {kHex[b >> 4], kHex[b & 0xF], ' '};
    return out;
}

double from_bits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

}  // namespace

TEST(JsonWriter, NumbersAsTheLibraryWritesThem) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1e-4, 1e-5, 0.0001234, 123456789012345.0,
                                  1e15, 1e16, 1e17, 1e21, 1e22, 1e100, -1e-300, DBL_MIN, DBL_MAX, -DBL_MAX,
                                  DBL_TRUE_MIN, 5e-324, FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 612.0, 792.0, 72.5,
                                  std::nan(""), -std::nan(""), inf, -inf};
    // The page outputs write single-precision values: every float with a short decimal, and the
    // ones whose double has a long one.
    for (float f : {0.1f, 0.2f, 0.3f, 0.8f, -0.2f, 62.4000244f, 1.0f / 3.0f, 16777216.0f, 16777217.0f, 1e-7f, 3e38f})
        values.push_back(f);
    // And a deterministic sweep over bit patterns of doubles and of floats.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(from_bits(x));
        float f;
        const uint32_t low = static_cast<uint32_t>(x);
        std::memcpy(&f, &low, sizeof f);
        values.push_back(f);
        values.push_back(static_cast<double>(static_cast<int32_t>(low % 200000) - 100000) / 64.0);
    }
    // Twice: the second time many come from the writer's table of recent values.
    for (int pass = 0; pass < 2; ++pass) {
        for (double v : values) {
            ASSERT_EQ(written([&](JsonWriter& w) { w.number(v); }), dumped(v)) << v;
        }
    }
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{16711680}, int64_t{4294967295},
                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
        EXPECT_EQ(written([&](JsonWriter& w) { w.integer(v); }), dumped(v)) << v;
    }
}

TEST(JsonWriter, StringsAsTheLibraryWritesOrRefusesThem) {
    const std::vector<std::string> table = {
        "", "plain", "\"", "\\", "/", "a\"b\\c/d", std::string("\0", 1), "\x01\x08\x09\x0A\x0B\x0C\x0D\x1F", "\x7F",
        "caf\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\xE2\x80\xA9", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",
        // refused: a lone byte, overlong forms, a surrogate, above U+10FFFF, cut short
        "\xFF", "Bad\xFFName", "\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82", "ok\xF0\x9D\x84", "\xC3\xA9\xC3"};
    for (const std::string& s : table) {
        EXPECT_EQ(written([&](JsonWriter& w) { w.string(s); }), dumped(s)) << s;
    }
    // Every string of one or two bytes, and three- and four-byte strings from every lead byte
    // with followers around each boundary of the encoding.
    std::vector<std::string> sweep;
    for (int a = 0; a < 256; ++a) {
        sweep.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) sweep.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    const unsigned char followers[] = {0x00, 0x22, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int a = 0x80; a < 256; ++a)
        for (unsigned char b : followers)
            for (unsigned char c : followers) {
                sweep.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                for (unsigned char d : followers)
                    sweep.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)});
            }
    // Long strings are looked at in blocks: every byte at every place of one, in a block or past
    // the last.
    for (int a = 0; a < 256; ++a)
        for (size_t at = 0; at < 40; ++at) {
            std::string s(40, 'x');
            s[at] = static_cast<char>(a);
            sweep.push_back(s);
        }
    for (const std::string& s : sweep) {
        ASSERT_EQ(written([&](JsonWriter& w) { w.string(s); }), dumped(s)) << hex(s);
    }
}

TEST(JsonWriter, NestedValuesAsTheLibraryWritesThem) {
    const std::string text = written([](JsonWriter& w) {
        w.begin_object();
        w.key("a");
        w.begin_array();
        w.end_array();
        w.key("b");
        w.begin_object();
        w.end_object();
        w.key("c");
        w.begin_array();
        w.integer(1);
        w.begin_array();
        w.number(0.5);
        w.string("x");
        w.end_array();
        w.begin_object();
        w.key("k");
        w.number(-0.0);
        w.end_object();
        w.number(NAN);
        w.string("q\"\x01\xC3\xA9");
        w.end_array();
        w.end_object();
    });
    EXPECT_EQ(text, R"({"a":[],"b":{},"c":[1,[0.5,"x"],{"k":-0.0},null,"q\"\u0001)" "\xC3\xA9\"]}");
    EXPECT_EQ(nlohmann::json::parse(text).dump(), text);
}

// A long string of plain ASCII that needs no escape is moved into the text as a piece of its own,
// its own bytes; any other string is copied into the writer's text as string() writes it. Either
// way the pieces make the text string() gives.
TEST(JsonWriter, LongPlainStringsAreMovedInAsPiecesOfTheirOwn) {
    const std::string plain(70'000, 'Q');
    struct Case {
        const char* name;
        std::string value;
        bool moved;
    };
    const Case cases[] = {
        {"long plain", "data:image/png;base64," + plain, true},
        {"exactly 64 KiB", std::string(1 << 16, '+'), true},
        {"short", "data:x", false},
        {"just under 64 KiB", std::string((1 << 16) - 1, 'a'), false},
        {"long with a quote", plain + "\"", false},
        {"long with a control character", plain + "\n", false},
        {"long, not ASCII", plain + "\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto write = [&](JsonWriter& w, bool move) {
            w.begin_array();
            w.integer(1);
            std::string value = c.value;
            if (move)
                w.moved_string(std::move(value));
            else
                w.string(value);
            w.string("after");
            w.end_array();
        };
        JsonWriter copied;
        write(copied, false);
        const std::string want = copied.take();

        JsonWriter w;
        std::string value = c.value;
        const char* bytes = value.data();
        w.begin_array();
        w.integer(1);
        w.moved_string(std::move(value));
        w.string("after");
        w.end_array();
        const std::vector<CorExtract::TextPiece> pieces = w.take_pieces();
        std::string joined;
        for (const auto& p : pieces) joined += p.text;
        EXPECT_EQ(joined, want);
        ASSERT_EQ(pieces.size(), c.moved ? 3u : 1u);
        if (c.moved) {
            EXPECT_EQ(pieces[0].text, "[1,\"");
            EXPECT_EQ(pieces[1].text.data(), bytes);  // the string itself, not a copy
            EXPECT_TRUE(pieces[1].ascii);
            EXPECT_EQ(pieces[2].text, "\",\"after\"]");
        }
        JsonWriter again;  // take() joins the pieces, and the writer starts again empty
        write(again, true);
        EXPECT_EQ(again.take(), want);
        again.integer(2);
        EXPECT_EQ(again.take(), "2");
    }
}
