/*
 * Reads a matrix/TRC RGB profile into a colour-space definition. The calibration reader checks the
 * colour-space signature, indexes the tag table by four-letter name, then hands each colourant's
 * offset and size to the XYZ and tone-curve readers. Results gather in locals and reach the
 * definition after all six reads succeed. read_be32 checks its own range, while be16 leaves that
 * to its caller.
 */
#include "layout/icc_profile.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace CorExtract {

namespace {

// Offsets and sizes are 32-bit values from the profile (and callers may pass any size_t), so
// bounds are tested without forming a sum that could wrap.
bool fits(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t count) {
    // The count is tested first so that the subtraction cannot wrap: with 100 bytes, 4 bytes at
    // offset 98 fail because 98 exceeds 96.
    const uint64_t size = bytes.size();
    return count <= size && offset <= size - count;
}

bool has_type(const std::vector<uint8_t>& bytes, uint64_t offset, const char* type) {
    return fits(bytes, offset, 4) && std::memcmp(bytes.data() + offset, type, 4) == 0;
}

uint16_t be16(const std::vector<uint8_t>& bytes, uint64_t offset) {
    return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

// The word is signed with 16 fraction bits: 0x00018000 gives 1.5 and 0xFFFF8000 gives -0.5.
float s15fixed16(uint32_t v) { return static_cast<float>(static_cast<double>(static_cast<int32_t>(v)) / 65536.0); }

}  // namespace

bool read_be32(const std::vector<uint8_t>& bytes, size_t offset, uint32_t& out) {
    if (!fits(bytes, offset, 4)) return false;
    out = (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) | (uint32_t{bytes[offset + 2]} << 8) |
          uint32_t{bytes[offset + 3]};
    return true;
}

bool read_icc_xyz_tag(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size, float& x, float& y,
                      float& z) {
    if (size < 20 || !fits(profile, offset, size) || !fits(profile, offset, 20)) return false;
    if (!has_type(profile, offset, "XYZ ")) return false;
    uint32_t vx, vy, vz;
    // The 20 bytes checked above cover all three words, so these results need no test.
    read_be32(profile, uint64_t{offset} + 8, vx);
    read_be32(profile, uint64_t{offset} + 12, vy);
    read_be32(profile, uint64_t{offset} + 16, vz);
    x = s15fixed16(vx);
    y = s15fixed16(vy);
    z = s15fixed16(vz);
    return true;
}

bool read_icc_trc_tag(const std::vector<uint8_t>& profile, uint32_t offset, uint32_t size, CorToneCurve& curve) {
    curve = CorToneCurve{};
    if (size < 12 || !fits(profile, offset, size) || !fits(profile, offset, 12)) return false;
    const uint64_t o = offset;
    if (has_type(profile, o, "curv")) {
        uint32_t count = 0;
        read_be32(profile, o + 8, count);
        // An empty curve is the identity, which the reset above already left in place.
        if (count == 0) return true;
        if (count == 1) {
            if (!fits(profile, o, 14)) return false;
            // A lone entry is a gamma with 8 fraction bits, so 0x0200 gives 2.0; zero falls back
            // to 1.
            float gamma = static_cast<float>(be16(profile, o + 12)) / 256.0f;
            curve.kind = 1;
            curve.gamma = gamma > 0.0f ? gamma : 1.0f;
            return true;
        }
        // Doubled in 64 bits, since a count of 0x80000000 would wrap to 0 in 32 and pass the size
        // test.
        const uint64_t table_bytes = 2 * uint64_t{count};
        if (uint64_t{size} < 12 + table_bytes || !fits(profile, o + 12, table_bytes)) return false;
        curve.kind = 2;
        curve.table.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            curve.table[i] = static_cast<float>(be16(profile, o + 12 + 2 * uint64_t{i}) / 65535.0);
        return true;
    }
    if (has_type(profile, o, "para")) {
        if (!fits(profile, o, 10)) return false;
        // Only function type 0, a plain power with one parameter, is taken; another type fails the
        // read and leaves the profile unused.
        if (be16(profile, o + 8) != 0 || size < 16 || !fits(profile, o, 16)) return false;
        uint32_t v = 0;
        read_be32(profile, o + 12, v);
        float gamma = s15fixed16(v);
        curve.kind = 1;
        curve.gamma = gamma > 0.0f ? gamma : 1.0f;
        return true;
    }
    return false;
}

void read_icc_rgb_calibration(const std::vector<uint8_t>& profile, CorColorSpaceDef& def) {
    if (profile.size() < 132 || std::memcmp(profile.data() + 16, "RGB ", 4) != 0) return;
    uint32_t tag_count = 0;
    read_be32(profile, 128, tag_count);
    std::map<std::string, std::pair<uint32_t, uint32_t>> icc_tag_table;
    const uint64_t length = profile.size();
    // The declared count is capped by the bytes present: a 200-byte profile yields at most 5
    // entries.
    for (uint64_t i = 0; i < tag_count && 132 + 12 * (i + 1) <= length; ++i) {
        const uint64_t entry = 132 + 12 * i;
        std::string signature(reinterpret_cast<const char*>(profile.data() + entry), 4);
        uint32_t offset = 0, size = 0;
        read_be32(profile, entry + 4, offset);
        read_be32(profile, entry + 8, size);
        // An entry reaching past the profile is dropped and counts as missing below; of repeated
        // names the last one kept wins.
        if (offset < length && uint64_t{offset} + size <= length) icc_tag_table[signature] = {offset, size};
    }
    static const char* const kXyzTags[3] = {"rXYZ", "gXYZ", "bXYZ"};
    static const char* const kTrcTags[3] = {"rTRC", "gTRC", "bTRC"};
    for (int c = 0; c < 3; ++c)
        if (!icc_tag_table.count(kXyzTags[c]) || !icc_tag_table.count(kTrcTags[c])) return;

    float xyz[3][3];
    for (int c = 0; c < 3; ++c) {
        const auto& [offset, size] = icc_tag_table[kXyzTags[c]];
        if (!read_icc_xyz_tag(profile, offset, size, xyz[c][0], xyz[c][1], xyz[c][2])) return;
    }
    std::array<CorToneCurve, 3> curves;
    for (int c = 0; c < 3; ++c) {
        const auto& [offset, size] = icc_tag_table[kTrcTags[c]];
        if (!read_icc_trc_tag(profile, offset, size, curves[c])) return;
    }
    def.icc_calibrated = true;
    // Each colourant's XYZ fills a column of the row-major matrix, so blue's X, xyz[2][0], lands
    // at index 2.
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) def.rgb_to_xyz[3 * row + c] = xyz[c][row];
    def.tone_curves = std::move(curves);
}

}  // namespace CorExtract
