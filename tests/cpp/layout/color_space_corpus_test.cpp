// Colour spaces of the real files in the shared corpus (skipped when the corpus is absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "document/cor_pdf_document.h"
#include "layout/color_conversion.h"
#include "layout/color_operators.h"
#include "layout/color_space.h"
#include "layout/content_operands.h"

namespace CorExtract {
namespace {

const std::string kCorpus = CORVANE_SOURCE_DIR "/../shared/corpus";

struct Tally {
    std::map<int, int> kinds;
    int calibrated = 0;
    int functions = 0;
};

Tally page_spaces(const std::string& file) {
    Tally t;
    auto doc = CorPdfDocument::open(kCorpus + "/pdfs/" + file);
    if (!doc) return t;
    for (int i = 0; i < doc->count_pages(); ++i) {
        for (const auto& [name, space] : doc->get_page_color_space_map(i)) {
            ++t.kinds[space.kind];
            t.calibrated += space.icc_calibrated;
            t.functions += space.has_function;
        }
    }
    return t;
}

TEST(ColorSpaceCorpus, EveryPageOfEveryFile) {
    if (!std::filesystem::exists(kCorpus + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
    std::ifstream manifest(kCorpus + "/MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line);
    Tally all;
    int files = 0;
    while (std::getline(manifest, line)) {
        Tally t = page_spaces(line.substr(0, line.find('\t')));
        for (const auto& [kind, count] : t.kinds) all.kinds[kind] += count;
        all.calibrated += t.calibrated;
        all.functions += t.functions;
        ++files;
    }
    ASSERT_GT(files, 100);
    // Every kind the files name in their page resources is recognised (no page names DeviceCMYK
    // or a four-component profile there).
    for (int kind : {ColorSpaceKind::DeviceGray, ColorSpaceKind::DeviceRGB, ColorSpaceKind::Lab,
                     ColorSpaceKind::ICCBased, ColorSpaceKind::Separation, ColorSpaceKind::DeviceN,
                     ColorSpaceKind::Indexed, ColorSpaceKind::Pattern})
        EXPECT_GT(all.kinds[kind], 0) << "kind " << kind;
    EXPECT_EQ(all.kinds[ColorSpaceKind::None], 0);
    EXPECT_GT(all.calibrated, 100);
    EXPECT_GT(all.functions, 20);
}

TEST(ColorSpaceCorpus, KnownFiles) {
    if (!std::filesystem::exists(kCorpus + "/MANIFEST.tsv")) GTEST_SKIP() << "no corpus";
    // Twelve pages, each with a calibrated ICC space and a Separation with a tint function.
    Tally stack = page_spaces("pdfminer__issue-1061-colour-space-stack.pdf");
    EXPECT_EQ(stack.kinds[ColorSpaceKind::ICCBased], 12);
    EXPECT_EQ(stack.calibrated, 12);
    EXPECT_EQ(stack.kinds[ColorSpaceKind::Separation], 12);
    EXPECT_EQ(stack.functions, 12);

    // Its profile is sRGB: through the matrix and 1024-entry curves colours come back as they went in.
    auto stack_doc = CorPdfDocument::open(kCorpus + "/pdfs/pdfminer__issue-1061-colour-space-stack.pdf");
    ASSERT_TRUE(stack_doc);
    int checked = 0;
    for (const auto& [name, space] : stack_doc->get_page_color_space_map(0)) {
        if (!space.icc_calibrated) continue;
        const struct {
            std::vector<float> c;
            uint32_t want;
        } colours[] = {{{1, 0, 0}, 0xFF0000}, {{0, 1, 0}, 0x00FF00}, {{0, 0, 1}, 0x0000FF},
                       {{1, 1, 1}, 0xFFFFFF}, {{0.5f, 0.5f, 0.5f}, 0x808080}, {{0, 0, 0}, 0x000000}};
        for (const auto& colour : colours) {
            uint32_t rgb = 0;
            ASSERT_TRUE(color_to_rgb(space.kind, colour.c, &space, rgb));
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(static_cast<int>((rgb >> shift) & 0xFF), static_cast<int>((colour.want >> shift) & 0xFF), 1)
                    << name << " " << std::hex << rgb;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);

    // A truncated sRGB profile (its TRC tags run one byte past the end) stays uncalibrated.
    auto doc = CorPdfDocument::open(kCorpus + "/pdfs/opf__050734.pdf");
    ASSERT_TRUE(doc);
    ColorSpaceMap map = doc->get_page_color_space_map(0);
    ASSERT_TRUE(map.count("CS0"));
    EXPECT_EQ(map["CS0"].kind, ColorSpaceKind::ICCBased);
    EXPECT_FALSE(map["CS0"].icc_calibrated);

    // Its Separation spaces set colours through their functions, none of them left unchanged.
    doc = CorPdfDocument::open(kCorpus + "/pdfs/pdfplumber__issue-71-duplicate-chars-2.pdf");
    ASSERT_TRUE(doc);
    int converted = 0;
    for (int i = 0; i < doc->count_pages(); ++i) {
        for (const auto& [name, space] : doc->get_page_color_space_map(i)) {
            if (space.kind != ColorSpaceKind::Separation) continue;
            ContentToken tint;
            tint.number = 1.0;
            uint32_t rgb = 0xFFFFFFFFu;
            set_color_from_operands(space, Operands(&tint, 1), rgb);
            EXPECT_LE(rgb, 0xFFFFFFu) << name;
            ++converted;
        }
    }
    EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace CorExtract
