// XObject maps of the real corpus files against poppler's list of the images each page draws:
// every image XObject that pdfimages finds on a page is in the page's image map with the same
// size and depth, and its samples become PNG pixels where the converter handles the format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/cor_pdf_document.h"
#include "layout/cor_text_extractor.h"
#include "layout/image_pixels.h"
#include "layout/form_xobject.h"
#include "layout/image_xobject.h"

namespace CorExtract {
namespace {

// Compares the image maps of real PDF files with the table that the pdfimages tool prints for the
// same pages. The manifest picks the files, an image is matched by its PDF object number, and then
// its size and depth are compared. Images in a handled format also go through the extractor to see
// whether pixels come out. A missing or unconverted image is only printed and counted; the ratios
// at the end decide the result. The test skips itself without the corpus or the tool.
const std::string kCorpus = CORVANE_SOURCE_DIR "/../shared/corpus";
// Limits both the tool's listing and the map building, so the two cover the same pages.
constexpr int kMaxPages = 40;

struct ListedImage {
    int page = 0;
    std::string type, color, enc;
    int width = 0, height = 0, bpc = 0, object = 0;
};

bool have_pdfimages() { return std::system("pdfimages -v > /dev/null 2>&1") == 0; }

// Gives an empty list if the command cannot be started.
std::vector<ListedImage> pdfimages_list(const std::string& path) {
    std::vector<ListedImage> out;
    const std::string cmd = "pdfimages -list -l " + std::to_string(kMaxPages) + " '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    int line = 0;
    while (fgets(buf, sizeof buf, p)) {
        // The first two lines are the column titles and a rule.
        if (++line <= 2) continue;
        std::istringstream in(buf);
        ListedImage img;
        int num = 0, comp = 0;
        std::string interp;
        // The order follows the table's columns. A row whose object column is not a number fails
        // to parse and is dropped.
        if (in >> img.page >> num >> img.type >> img.width >> img.height >> img.color >> comp >> img.bpc >> img.enc >>
            interp >> img.object)
            out.push_back(img);
    }
    pclose(p);
    return out;
}

std::vector<std::string> image_files() {
    std::vector<std::string> files;
    std::ifstream manifest(kCorpus + "/MANIFEST.tsv");
    std::string row;
    // Drops the header row.
    std::getline(manifest, row);
    while (std::getline(manifest, row)) {
        std::vector<std::string> cols;
        std::stringstream ss(row);
        for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
        // The first column is the file name; the seventh must contain "image-". Shorter rows are
        // ignored.
        if (cols.size() >= 7 && cols[6].find("image-") != std::string::npos) files.push_back(cols[0]);
    }
    return files;
}

TEST(XObjectCorpus, PageImageMapsHoldWhatPopplerDraws) {
    if (!std::filesystem::exists(kCorpus + "/MANIFEST.tsv")) GTEST_SKIP() << "corpus absent";
    if (!have_pdfimages()) GTEST_SKIP() << "pdfimages absent";
    size_t listed = 0, found = 0, converted = 0, convertible = 0;
    double seconds = 0;
    for (const std::string& name : image_files()) {
        const std::string path = kCorpus + "/pdfs/" + name;
        auto doc = CorPdfDocument::open(path);
        ASSERT_TRUE(doc) << name;
        const auto t0 = std::chrono::steady_clock::now();
        const int pages = std::min(doc->count_pages(), kMaxPages);
        for (int i = 0; i < pages; ++i) {
            // The results are not used here: these calls build the maps so that their cost can be
            // timed apart from running pdfimages.
            doc->get_page_form_xobject_map(i);
            doc->get_page_image_xobject_map(i);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (const ListedImage& li : pdfimages_list(path)) {
            // Other types, such as masks, are left out, as are rows without a usable object
            // number.
            if (li.type != "image" || li.object <= 0 || li.page > pages) continue;
            ++listed;
            // The tool counts pages from 1, the document from 0. `map` has to stay alive while
            // `hit` points into it.
            auto map = doc->get_page_image_xobject_map(li.page - 1);
            const CorImageXObject* hit = nullptr;
            for (const auto& [key, img] : *map)
                if (img.object_number == li.object) hit = &img;
            if (!hit) {
                std::printf("  not in map: %s page %d object %d\n", name.c_str(), li.page, li.object);
                continue;
            }
            ++found;
            EXPECT_EQ(hit->width, li.width) << name << " object " << li.object;
            EXPECT_EQ(hit->height, li.height) << name << " object " << li.object;
            EXPECT_EQ(hit->bits_per_component, li.bpc) << name << " object " << li.object;
            const bool jpeg = li.enc == "jpeg";
            const bool samples = li.enc == "image" && li.bpc == 8 &&
                                 (li.color == "gray" || li.color == "rgb" || li.color == "index" || li.color == "cmyk");
            // Large images cost seconds under the sanitizers and show nothing the small ones miss.
            if ((!jpeg && !samples) || int64_t{li.width} * li.height > 1000000) continue;
            ++convertible;
            // A new extractor for each image, so the first block can only come from this one.
            CorTextExtractor ex;
            ex.begin_page(100, 100);
            ex.add_image(Rect{0, 0, 1, 1}, *hit);
            attach_image_pixels(ex.blocks, doc.get());
            if (!ex.blocks.empty() && !ex.blocks[0].image.empty())
                ++converted;
            else
                std::printf("  no pixels: %s page %d object %d (%s %s)\n", name.c_str(), li.page, li.object,
                            li.enc.c_str(), li.color.c_str());
        }
    }
    std::printf("images listed %zu, in maps %zu, convertible %zu, converted %zu; maps built in %.3f s\n", listed,
                found, convertible, converted, seconds);
    // What is left out is drawn from elsewhere (annotation appearances, patterns, Type3 glyphs)
    // or stored in streams the document core cannot decode.
    EXPECT_GE(found * 100, listed * 99);
    // Multiplying instead of dividing keeps this in whole numbers and lets zero images pass: of
    // 200 convertible images at least 196 must convert.
    EXPECT_GE(converted * 100, convertible * 98);
}

}  // namespace
}  // namespace CorExtract
