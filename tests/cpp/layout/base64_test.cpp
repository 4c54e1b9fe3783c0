// append_base64 against the test vectors of the base64 standard, appended after existing text.
#include <gtest/gtest.h>

#include <string>

#include "layout/base64.h"

using namespace CorExtract;

TEST(Base64, StandardVectorsAppendedToWhatIsThere) {
    // Input lengths 0 to 6 cover empty input and reach each of the three possible tail lengths
    // twice, so two, one and no padding signs all occur.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, expected] : cases) {
        std::string out = "data:";
        append_base64(out, reinterpret_cast<const uint8_t*>(in.data()), in.size());
        EXPECT_EQ(out, "data:" + expected) << in;
    }
    std::string out;
    // These bytes reach the last two alphabet entries: ff fe fd splits into 63, 63, 59, 61, giving
    // "//79", and fb ef be into 62 four times.
    const uint8_t high[] = {0xff, 0xfe, 0xfd, 0xfb, 0xef, 0xbe};
    append_base64(out, high, sizeof high);
    EXPECT_EQ(out, "//79++++");
}
