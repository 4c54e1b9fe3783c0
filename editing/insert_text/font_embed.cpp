/*
 * Writes the PDF objects that embed a font for inserted text, and supplies the helpers for names,
 * hex codes and compressed streams. build_font_objects compresses the font program and the
 * ToUnicode map through deflate_bytes and links its five objects by consecutive numbers, so the
 * caller must reserve all five. The signature of the font bytes decides between the OpenType and
 * TrueType forms, and that choice has to agree across the stream, descriptor and CIDFont. Nothing
 * is kept between calls.
 */
#include "editing/insert_text/font_embed.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace Corvane {
namespace {

// An OpenType file with CFF outlines starts with these four bytes; the size test keeps memcmp
// inside the buffer.
bool is_otto(const std::vector<uint8_t>& bytes) {
    return bytes.size() > 3 && std::memcmp(bytes.data(), "OTTO", 4) == 0;
}

std::string as_text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Pads with zeros, so 0x41 becomes 0041; Identity-H reads codes as two bytes, which takes four
// digits each.
std::string hex4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v));
    return buf;
}

// The data is copied by range, so zero bytes survive. The caller's dict_entries must already carry
// a /Length equal to data.size().
std::string stream_object(int number, const std::string& dict_entries, const std::vector<uint8_t>& data) {
    return std::to_string(number) + " 0 obj\n<< " + dict_entries + " >>\nstream\n" + as_text(data) +
           "\nendstream\nendobj\n";
}

}  // namespace

std::string create_hex_string_single(uint32_t code) { return "<" + hex4(code) + ">"; }

// Codes are joined without separators: 3 and 0x41 give <00030041>.
std::string create_hex_string(const std::vector<uint32_t>& codes) {
    std::string out = "<";
    for (uint32_t c : codes) out += hex4(c);
    return out + ">";
}

std::string make_subset_tag(const std::vector<uint8_t>& content, uint32_t salt) {
    // FNV-1a over the content, then the salt: equal subsets share a tag, different ones almost
    // never do, and a salt moves a tag that is taken anyway.
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](uint8_t byte) {
        h ^= byte;
        h *= 1099511628211ULL;
    };
    for (uint8_t byte : content) mix(byte);
    // All four salt bytes are mixed in, lowest first, even when the salt is 0.
    for (int i = 0; i < 4; ++i) mix(static_cast<uint8_t>(salt >> (8 * i)));
    std::string tag(6, 'A');
    for (char& letter : tag) {
        // Takes base-26 digits from the low end of the hash: a hash of 27 would give B, then B,
        // then four times A.
        letter = static_cast<char>('A' + h % 26);
        h /= 26;
    }
    return tag;
}

std::string sanitize_font_name(const std::string& name) {
    std::string out = name;
    for (char& ch : out) {
        const unsigned char u = static_cast<unsigned char>(ch);
        // The range test must come first, because strchr also finds the terminating zero. Each
        // byte is replaced separately, so a two-byte UTF-8 character becomes two dashes.
        if (u < 0x21 || u > 0x7E || std::strchr("/()<>[]", ch)) ch = '-';
    }
    return out;
}

std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t>& data) {
    if (data.empty()) return {};
    z_stream zs{};
    // Handing the input back would store it unfiltered under /FlateDecode: fail instead.
    if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("zlib could not start compressing");
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    // The cast is there because zlib may declare next_in without const; deflate only reads from
    // it.
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes really written.
    out.resize(zs.total_out);
    // Freed before the result is checked, so the throw below does not leak zlib's state.
    deflateEnd(&zs);
    // compressBound guarantees room for one Z_FINISH call; anything else would be a truncated stream.
    if (rc != Z_STREAM_END) throw std::runtime_error("zlib could not compress a stream");
    return out;
}

std::string build_tounicode_cmap(const std::map<uint32_t, std::vector<uint32_t>>& glyph_unicodes) {
    std::vector<std::string> entries;
    for (const auto& [gid, cps] : glyph_unicodes) {
        if (cps.empty()) continue;
        std::string hex;
        for (uint32_t cp : cps) {
            if (cp <= 0xFFFF) {
                hex += hex4(cp);
            } else {
                // Code points above U+FFFF are written as a UTF-16 surrogate pair. U+1F600 leaves
                // v = 0xF600, whose upper bits 0x3D give D83D and lower bits 0x200 give DE00.
                const uint32_t v = cp - 0x10000;
                hex += hex4(0xD800 + ((v >> 10) & 0x3FF)) + hex4(0xDC00 + (v & 0x3FF));
            }
        }
        std::string entry = "<" + hex4(gid) + "> <" + hex + ">";
        if (entry.size() > 511) entry.resize(511);
        entries.push_back(std::move(entry));
    }
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
        "   /Ordering (UCS)\n   /Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // A CMap allows at most 100 entries in one bfchar block, so 250 entries become blocks of 100,
    // 100 and 50.
    for (size_t i = 0; i < entries.size(); i += 100) {
        const size_t n = std::min<size_t>(100, entries.size() - i);
        out += std::to_string(n) + " beginbfchar\n";
        for (size_t k = i; k < i + n; ++k) out += entries[k] + "\n";
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

FontObjects build_font_objects(const std::vector<uint8_t>& embedded, int first_id, FT_Face face,
                               const std::string& base_font,
                               const std::map<uint32_t, std::vector<uint32_t>>& glyph_unicodes) {
    const int n = first_id;
    const bool otto = is_otto(embedded);
    const int upem = face ? face->units_per_EM : 0;
    // PDF glyph metrics use 1000 units per em. With no face, or one that reports 0 units per em,
    // the factor stays 1 and the division by zero is avoided.
    const float s = upem == 0 ? 1.0f : 1000.0f / static_cast<float>(upem);
    // The cast cuts toward zero: -434 at 2048 units per em is -211.9 and is written as -211.
    auto scaled = [s](long v) { return std::to_string(static_cast<long>(static_cast<float>(v) * s)); };
    FontObjects result;

    const std::vector<uint8_t> packed = deflate_bytes(embedded);
    std::string file_entries = "/Filter /FlateDecode /Length " + std::to_string(packed.size());
    // /Length1 is the size of the TrueType program before compression, so it comes from embedded
    // and not from packed.
    file_entries += otto ? " /Subtype /OpenType" : " /Length1 " + std::to_string(embedded.size());
    result.objects[n] = stream_object(n, file_entries, packed);

    const long ascender = face ? face->ascender : 0;
    const long descender = face ? face->descender : 0;
    std::string bbox = face ? scaled(face->bbox.xMin) + " " + scaled(face->bbox.yMin) + " " + scaled(face->bbox.xMax) +
                                  " " + scaled(face->bbox.yMax)
                            : "0 0 0 0";
    result.objects[n + 1] = std::to_string(n + 1) + " 0 obj\n<< /Type /FontDescriptor /FontName /" + base_font +
                            " /Flags 32 /FontBBox [" + bbox + "] /ItalicAngle 0 /Ascent " + scaled(ascender) +
                            " /Descent " + scaled(descender) + " /CapHeight " + scaled(ascender) + " /StemV 80 " +
                            (otto ? "/FontFile3 " : "/FontFile2 ") + std::to_string(n) + " 0 R >>\nendobj\n";

    // Only glyphs that take space or that the text draws are listed: a subset that keeps glyph
    // ids has tens of thousands of empty slots, and /DW covers none of them because none is drawn.
    std::string widths = "[";
    // Without a face the count is 0, so the loop never touches the null pointer and /W stays an
    // empty array.
    const long glyphs = face ? face->num_glyphs : 0;
    long run_start = -1;
    long listed = 0;
    // Ends the open bracket of consecutive glyphs, if there is one; calling it again with no run
    // open adds nothing.
    auto close_run = [&]() {
        if (run_start >= 0) widths += "]";
        run_start = -1;
    };
    for (long g = 0; g < glyphs; ++g) {
        long advance = 0;
        // A glyph FreeType cannot load gets width 0 rather than the previous glyph's metrics.
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
            advance = face->glyph->metrics.horiAdvance;
        }
        // A glyph of zero width that the text uses, such as a combining mark, must still be
        // listed, or /DW would give it a width of 1000.
        if (advance == 0 && glyph_unicodes.find(static_cast<uint32_t>(g)) == glyph_unicodes.end()) {
            close_run();
            continue;
        }
        // Each run is its first glyph id followed by the widths. If only glyphs 3, 4 and 7 are
        // listed, with widths 500, 600 and 250, the runs are 3 [ 500 600] and 7 [ 250].
        if (run_start < 0) {
            run_start = g;
            widths += (listed ? "\n" : " ") + std::to_string(g) + " [";
        } else if ((g - run_start) % 20 == 0) {
            widths += "\n";
        }
        // Widths are rounded to the nearest unit, unlike the descriptor's values: an advance of
        // 1139 at 2048 units per em gives 556.
        widths += " " + std::to_string(std::lround(static_cast<float>(advance) * s));
        ++listed;
    }
    close_run();
    widths += " ]";
    // /CIDToGIDMap belongs to CIDFontType2 only, so the OpenType form leaves it out. Identity
    // makes the codes in the page content glyph ids of the embedded program.
    result.objects[n + 2] = std::to_string(n + 2) + " 0 obj\n<< /Type /Font /Subtype " +
                            (otto ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont /" + base_font +
                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                            "/FontDescriptor " +
                            std::to_string(n + 1) + " 0 R /DW 1000 /W " + widths +
                            (otto ? "" : " /CIDToGIDMap /Identity") + " >>\nendobj\n";

    const std::string cmap = build_tounicode_cmap(glyph_unicodes);
    const std::vector<uint8_t> cmap_packed = deflate_bytes(std::vector<uint8_t>(cmap.begin(), cmap.end()));
    result.objects[n + 3] =
        stream_object(n + 3, "/Filter /FlateDecode /Length " + std::to_string(cmap_packed.size()), cmap_packed);

    // This is the object a page's font resource refers to; it reaches the widths through n + 2 and
    // the text mapping through n + 3.
    result.objects[n + 4] = std::to_string(n + 4) + " 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /" + base_font +
                            "-Identity-H /Encoding /Identity-H /DescendantFonts [" + std::to_string(n + 2) +
                            " 0 R] /ToUnicode " + std::to_string(n + 3) + " 0 R >>\nendobj\n";
    result.resource_name = "/" + base_font;
    return result;
}

}  // namespace Corvane
