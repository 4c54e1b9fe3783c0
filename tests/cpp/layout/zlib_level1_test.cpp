// zlib_level1 writes the bytes zlib's compress2 writes at its fastest level, whether its parse is
// one run, runs joined at many places, runs parsed again, or runs made by helper threads.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document/kept_workers.h"
#include "document/worker_placement.h"
#include "layout/zlib_level1.h"

using namespace CorExtract;

namespace {

enum class Kind { Noise, FewLetters, FarCopies, ZeroRuns, Gradient, MostlyZero, ImageRows, SlideEdge };

// Inputs that take each of zlib's ways: incompressible (stored blocks), short and long matches,
// runs past the window's slides, matches reaching the input's last bytes. SlideEdge repeats, where the window slides near the input's end, the three bytes at the
// window's new start, which zlib's chains take for an empty link there: no match.
std::vector<uint8_t> input(Kind kind, size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> d(size);
    const size_t row = 3001;
    for (size_t i = 0; i < size; ++i) {
        uint8_t& v = d[i];
        switch (kind) {
            case Kind::Noise: v = static_cast<uint8_t>(random()); break;
            case Kind::FewLetters: v = static_cast<uint8_t>(i % 7 == 0 ? random() % 4 : 'a' + random() % 3); break;
            case Kind::FarCopies:
                v = static_cast<uint8_t>(i >= 5000 && random() % 50 ? d[i - 5000 + random() % 3] : random());
                break;
            case Kind::ZeroRuns: v = static_cast<uint8_t>((i / 1000) % 2 ? 0 : random() % 8); break;
            case Kind::Gradient: v = static_cast<uint8_t>((i * 7) ^ (i >> 9)); break;
            case Kind::MostlyZero: v = static_cast<uint8_t>(random() % 100 < 90 ? 0 : random()); break;
            case Kind::ImageRows:
                v = static_cast<uint8_t>(i % row == 0 ? random() % 5 : i >= row ? d[i - row] + (random() % 3 == 0) : random());
                break;
            case Kind::SlideEdge:  // noise about both places, zeros between
                v = static_cast<uint8_t>((i + 100 >= 32768 && i < 32868) || i + 100 >= 65274 ? random() : 0);
                break;
        }
    }
    if (kind == Kind::SlideEdge && size >= 65277)
        for (size_t k = 0; k < 3; ++k) d[65274 + k] = d[32768 + k];
    return d;
}

struct Sharing {
    const char* name;
    size_t stretch, lead_in;
    size_t ZlibLevel1Joins::*made;  // the way of joining each case of the sharing takes, if any
};

class ZlibLevel1Sharing : public ::testing::Test {
protected:
    void TearDown() override { set_zlib_level1_sharing(0, 0, 0, false); }
};

}  // namespace

// Sizes at the edges of zlib's window (its slides at 65,274 bytes and every 32 KiB on, a last
// byte exactly at the window's end), each kind, three ways of sharing: one run from the start
// (the plain parse), stretches of 4 KiB whose runs never agree for a whole window before the true
// parse reaches them (each parsed again from the true state), and stretches of 40 KiB with lead-ins
// of 64 KiB, where runs join the true parse.
TEST_F(ZlibLevel1Sharing, TheBytesOfZlibsFastestLevel) {
    const Sharing sharings[] = {
        {"one run", size_t{1} << 30, 0, nullptr},
        {"parsed again", 4096, 3000, &ZlibLevel1Joins::parsed_again},
        {"joined", 40000, 65536, &ZlibLevel1Joins::joined},
    };
    const size_t sizes[] = {1,     2,     3,     4,     259,   1000,  32506, 40000,        65273,  65274,
                            65275, 65300, 65536, 65537, 98042, 98043, 98304, 131072 + 300, 250000};
    const Kind kinds[] = {Kind::Noise,      Kind::FewLetters, Kind::FarCopies, Kind::ZeroRuns, Kind::Gradient,
                          Kind::MostlyZero, Kind::ImageRows,  Kind::SlideEdge};
    for (const Sharing& sharing : sharings) {
        set_zlib_level1_sharing(1, sharing.stretch, sharing.lead_in, true);
        const ZlibLevel1Joins before = zlib_level1_joins();
        for (size_t size : sizes)
            for (Kind kind : kinds) {
                const std::vector<uint8_t> data = input(kind, size, static_cast<unsigned>(size) * 7 + static_cast<unsigned>(kind));
                const std::vector<uint8_t> expected = zlib_compress2_fastest(data.data(), data.size());
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(zlib_level1(data.data(), data.size()), expected)
                    << sharing.name << ", " << size << " bytes of kind " << static_cast<int>(kind);
            }
        if (sharing.made) {
            EXPECT_GT(zlib_level1_joins().*sharing.made, before.*sharing.made) << sharing.name;
        }
    }
}

// Real helper threads, on a stream of image rows as large as a page's image, many times over so
// that helpers join at different moments (also run under ThreadSanitizer).
TEST_F(ZlibLevel1Sharing, ParallelHelpersChangeNoByte) {
    if (usable_cores() < 2) GTEST_SKIP() << "one core: nothing is shared";
    const std::vector<uint8_t> data = input(Kind::ImageRows, size_t{3} << 20, 11);
    const std::vector<uint8_t> expected = zlib_compress2_fastest(data.data(), data.size());
    const ZlibLevel1Joins before = zlib_level1_joins();
    for (size_t stretch : {size_t{0}, size_t{300000}}) {
        set_zlib_level1_sharing(1, stretch, 0, false);
        for (int round = 0; round < 4; ++round) ASSERT_EQ(zlib_level1(data.data(), data.size()), expected) << stretch;
    }
    EXPECT_GT(zlib_level1_joins().joined, before.joined);
}

// With room asked before and after the stream, the stream follows that many zero bytes, and the
// room after it is there: appending that much moves nothing. Zlib's own path and the shared one.
TEST_F(ZlibLevel1Sharing, RoomAroundTheStreamKeepsItsBytes) {
    struct Room {
        size_t head, tail;
    };
    for (const bool shared : {false, true}) {
        if (shared)
            set_zlib_level1_sharing(1, 40000, 65536, true);
        else
            set_zlib_level1_sharing(size_t{1} << 30, 0, 0, true);  // every input to zlib itself
        for (const size_t size : {size_t{1000}, size_t{250000}})
            for (const Room room : {Room{0, 0}, Room{41, 16}, Room{1, 0}, Room{0, 7}}) {
                SCOPED_TRACE(std::to_string(shared) + ", " + std::to_string(size) + " bytes, room " +
                             std::to_string(room.head) + "/" + std::to_string(room.tail));
                const std::vector<uint8_t> data = input(Kind::ImageRows, size, 5);
                const std::vector<uint8_t> stream = zlib_compress2_fastest(data.data(), data.size());
                std::vector<uint8_t> out = zlib_level1(data.data(), data.size(), room.head, room.tail);
                ASSERT_EQ(out.size(), room.head + stream.size());
                EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(room.head)),
                          std::vector<uint8_t>(room.head, 0));
                EXPECT_TRUE(std::equal(stream.begin(), stream.end(), out.begin() + static_cast<std::ptrdiff_t>(room.head)));
                const uint8_t* before = out.data();
                out.insert(out.end(), room.tail, 0xAB);
                EXPECT_EQ(out.data(), before);
            }
    }
}
