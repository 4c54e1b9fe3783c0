// Image XObject maps: which images a page can paint, under which names, and their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/image_xobject.h"
#include "xobject_test_pdf.h"

namespace CorExtract {
namespace {

using testing::form_stream;
using testing::image_stream;
using testing::xobject_pdf;
using Bytes = std::vector<uint8_t>;

// Sorted so that the comparisons below do not depend on the order in which the map iterates.
std::vector<std::string> keys_of(const ImageXObjectMap& m) {
    std::vector<std::string> k;
    for (const auto& [name, img] : m) k.push_back(name);
    std::sort(k.begin(), k.end());
    return k;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An image's name is the path to it, joined with underscores: the page's /Fm1 is form 6, its /Fm2
// is form 8, and the /Im9 in there becomes Fm1_Fm2_Im9. The forms themselves get no entry.
TEST(ImageXObjectMap, FormImagesAreFlattenedUnderPrefixedNames) {
    auto doc = xobject_pdf({"<< /XObject << /Im1 5 0 R /Fm1 6 0 R >> >>"},
                           {{5, image_stream("a")},
                            {6, form_stream("/Im0 Do", "/Resources << /XObject << /Im0 7 0 R /Fm2 8 0 R >> >>")},
                            {7, image_stream("b")},
                            {8, form_stream("/Im9 Do", "/Resources << /XObject << /Im9 9 0 R >> >>")},
                            {9, image_stream("c")}});
    auto map = doc->get_page_image_xobject_map(0);
    ASSERT_TRUE(map);
    EXPECT_EQ(keys_of(*map), (std::vector<std::string>{"Fm1_Fm2_Im9", "Fm1_Im0", "Im1"}));
    // The record carries the number of the image object, 7, not that of the form that led to it,
    // 6.
    EXPECT_EQ(map->at("Fm1_Im0").object_number, 7);
    EXPECT_EQ(*with_samples(*doc, map->at("Fm1_Fm2_Im9")).data, bytes("c"));
}

// "First" means first in name order, not in the order written: /Fb comes first in the dictionary,
// yet the one entry left is Fa_Im0.
TEST(ImageXObjectMap, AFormPlacedTwiceGivesItsImagesOnceUnderTheFirstName) {
    auto doc = xobject_pdf({"<< /XObject << /Fb 6 0 R /Fa 6 0 R >> >>"},
                           {{6, form_stream("/Im0 Do", "/Resources << /XObject << /Im0 7 0 R >> >>")}, {7, image_stream("b")}});
    EXPECT_EQ(keys_of(*doc->get_page_image_xobject_map(0)), (std::vector<std::string>{"Fa_Im0"}));
}

// Form 7 does have a /Resources entry, but its text is the page's own, /Im included. It still adds
// no F2_Im, so resources that only repeat the page's count the same as the absent ones of form 6.
TEST(ImageXObjectMap, FormsWithoutResourcesOfTheirOwnContributeNothing) {
    const std::string page = "<< /XObject << /F1 6 0 R /F2 7 0 R /Im 8 0 R >> >>";
    auto doc = xobject_pdf({page}, {{6, form_stream("")},
                                    {7, form_stream("", "/Resources " + page)},
                                    {8, image_stream("x")}});
    EXPECT_EQ(keys_of(*doc->get_page_image_xobject_map(0)), (std::vector<std::string>{"Im"}));
}

// Both routes lead to the name Fm1_Im0. Since Fm1 sorts before Fm1_Im0, the form is walked first
// and stores object 7, then the page's own image overwrites it with object 5. The result hangs on
// the order of the names, not on a preference for page images.
TEST(ImageXObjectMap, APageImageSortingAfterTheFormReplacesTheFormsEntry) {
    auto doc = xobject_pdf({"<< /XObject << /Fm1 6 0 R /Fm1_Im0 5 0 R >> >>"},
                           {{5, image_stream("page")},
                            {6, form_stream("", "/Resources << /XObject << /Im0 7 0 R >> >>")},
                            {7, image_stream("form")}});
    auto map = doc->get_page_image_xobject_map(0);
    ASSERT_EQ(map->size(), 1u);
    EXPECT_EQ(map->at("Fm1_Im0").object_number, 5);
}

TEST(ImageXObjectMap, CyclesAndDeepChainsOfFormsEnd) {
    // 6 and 7 contain each other; 1000.. is a chain far deeper than any real file nests.
    std::map<int, std::string> objs{
        {6, form_stream("/B Do /I Do", "/Resources << /XObject << /B 7 0 R /I 5 0 R >> >>")},
        {7, form_stream("/A Do /J Do", "/Resources << /XObject << /A 6 0 R /J 5 0 R >> >>")},
        {5, image_stream("i")}};
    const int chain = 400;
    // Each link holds the next form as /F and image 5 as /Im, so an image is reachable at every
    // depth and the walk has something to record wherever it stops.
    for (int i = 0; i < chain; ++i) {
        const int n = 1000 + i;
        objs[n] = form_stream("/F Do", "/Resources << /XObject << /F " + std::to_string(n + 1) + " 0 R /Im 5 0 R >> >>");
    }
    // The last link, 1399, points its /F here, so the chain closes on an image instead of a
    // dangling reference.
    objs[1000 + chain] = image_stream("end");
    auto doc = xobject_pdf({"<< /XObject << /A 6 0 R /C 1000 0 R >> >>"}, objs);
    auto map = doc->get_page_image_xobject_map(0);
    // The walk goes page, 6, 7 and stops where 7 names 6 again. Cutting the cycle must not cost
    // the images met on the way: /I in form 6 and /J in form 7 are both kept.
    EXPECT_TRUE(map->count("A_I"));
    EXPECT_TRUE(map->count("A_B_J"));
    EXPECT_TRUE(map->count("C_Im"));
    // Name length stands in for depth, as each further form adds the two characters "_F". A name
    // through d forms, such as C_F_Im for two, has 2d + 2 characters, so the bound below allows at
    // most kMaxImageFormDepth + 1 forms. Walking all 400 would give 802 characters.
    size_t deepest = 0;
    for (const auto& [name, img] : *map) deepest = std::max(deepest, name.size());
    EXPECT_LE(deepest, 2u * (kMaxImageFormDepth + 2));
}

// Absent entries have defaults: width 0 and 8 bits per component. A number too large for int32_t
// is clamped to INT32_MAX. A /Decode array is read up to its first element that is not a number,
// so the 4 after /x is dropped. A single filter name loses its slash, while an array is kept as
// its source text.
TEST(ImageXObjectMap, SizesFiltersAndDecodeArrays) {
    struct Case {
        std::string dict;
        int32_t width, height, bpc;
        std::string filter;
        std::vector<float> decode;
    } cases[] = {
        {"/Width 3 /Height 2 /BitsPerComponent 1", 3, 2, 1, "", {}},
        {"/Height 2", 0, 2, 8, "", {}},
        {"/Width   \n 7 /Height 99999999999", 7, INT32_MAX, 8, "", {}},
        {"/Width 1 /Height 1 /Decode [1 0]", 1, 1, 8, "", {1, 0}},
        {"/Width 1 /Height 1 /Decode [ 0 1.5 -2 /x 4 ]", 1, 1, 8, "", {0, 1.5f, -2}},
        // /DecodeParms comes first: its key must not be taken for /Decode.
        {"/Width 1 /Height 1 /DecodeParms << /Columns 1 >> /Decode [1 0 1 0]", 1, 1, 8, "", {1, 0, 1, 0}},
        {"/Width 1 /Height 1 /Filter [/FlateDecode]", 1, 1, 8, "[/FlateDecode]", {}},
        {"/Width 1 /Height 1 /Filter /DCTDecode", 1, 1, 8, "DCTDecode", {}},
    };
    // Each case gets a document of its own, so nothing cached for object 5 can carry over from the
    // case before.
    for (const Case& c : cases) {
        auto doc = xobject_pdf({"<< /XObject << /Im 5 0 R >> >>"}, {{5, image_stream("raw", c.dict)}});
        auto map = doc->get_page_image_xobject_map(0);
        ASSERT_EQ(map->size(), 1u) << c.dict;
        const CorImageXObject& img = map->at("Im");
        EXPECT_EQ(img.width, c.width) << c.dict;
        EXPECT_EQ(img.height, c.height) << c.dict;
        EXPECT_EQ(img.bits_per_component, c.bpc) << c.dict;
        EXPECT_EQ(img.filter, c.filter) << c.dict;
        EXPECT_EQ(img.decode, c.decode) << c.dict;
        EXPECT_FALSE(img.data) << c.dict;  // samples are loaded only on request
        const CorImageXObject loaded = with_samples(*doc, img);
        ASSERT_TRUE(loaded.data);
        EXPECT_EQ(*loaded.data, bytes("raw")) << c.dict;  // undecodable or unfiltered: the raw bytes
    }
}

// The sizes are looked up through their references, and white space around the number is accepted,
// as in " 480 ".
TEST(ImageXObjectMap, IndirectSizesAreTheReferencedNumbers) {
    auto doc = xobject_pdf({"<< /XObject << /Im 5 0 R >> >>"},
                           {{5, image_stream("raw", "/Width 6 0 R /Height 7 0 R /BitsPerComponent 8 0 R")},
                            {6, "640"},
                            {7, " 480 "},
                            {8, "(not a number)"}});
    const CorImageXObject& img = doc->get_page_image_xobject_map(0)->at("Im");
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 480);
    // A reference to something that is not a number gives 0, unlike a missing /BitsPerComponent,
    // which gives 8.
    EXPECT_EQ(img.bits_per_component, 0);
}

// A JPEG stored behind other filters: the data is the JPEG file, as for a plain DCTDecode image.
TEST(ImageXObjectMap, ChainsEndingInAnImageFormatAreDecodedUpToIt) {
    auto doc = xobject_pdf({"<< /XObject << /Im 5 0 R /Pm 6 0 R >> >>"},
                           {{5, image_stream("FFD8FFE0>", "/Width 1 /Height 1 /Filter [/AHx /DCTDecode]")},
                            {6, image_stream("4142>", "/Width 1 /Height 1 /Filter [/ASCIIHexDecode /Crypt]")}});
    auto map = doc->get_page_image_xobject_map(0);
    // Only the hex step has been undone: the eight digits before the > end marker become four
    // bytes, and /DCTDecode is left for the consumer.
    EXPECT_EQ(*with_samples(*doc, map->at("Im")).data, (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    // The field still lists the whole chain, although the loaded data is already past /AHx. Code
    // using both must go by the last filter, not run the chain again.
    EXPECT_EQ(map->at("Im").filter, "[/AHx /DCTDecode]");
    // A chain that ends in a filter no one decodes is not shortened: the raw bytes stay.
    EXPECT_EQ(*with_samples(*doc, map->at("Pm")).data, bytes("4142>"));
}

// A colour space that is itself a reference is replaced by the text it points to, while references
// inside that text stay as written. The palette is filled for Indexed spaces only, from a hex
// string, a literal string with its escapes resolved, or a stream. It holds the bytes that are
// there, not the count the array announces: 255 with a three-byte stream gives three bytes, and no
// lookup gives an empty palette.
TEST(ImageXObjectMap, ColourSpacesAndPalettes) {
    struct Case {
        std::string cs;
        std::map<int, std::string> extra;
        std::string color_space;
        Bytes palette;
    } cases[] = {
        {"/DeviceGray", {}, "DeviceGray", {}},
        {"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", {}, "[/Indexed /DeviceRGB 1 <FF0000 00FF00>]",
         {255, 0, 0, 0, 255, 0}},
        {"12 0 R",
         {{12, "[/Indexed /DeviceRGB 255 13 0 R]"}, {13, corvane_test::stream_body("\x01\x02\x03")}},
         "[/Indexed /DeviceRGB 255 13 0 R]", {1, 2, 3}},
        // The base space is an array with a reference of its own: the lookup is still the fourth
        // element, not the profile.
        {"[/Indexed [/ICCBased 14 0 R] 1 <0A0B0C 0D0E0F>]",
         {{14, corvane_test::stream_body("profile", "/N 3")}},
         "[/Indexed [/ICCBased 14 0 R] 1 <0A0B0C 0D0E0F>]", {10, 11, 12, 13, 14, 15}},
        {"[/I /DeviceRGB 0 (a\\)b)]", {}, "[/I /DeviceRGB 0 (a\\)b)]", {'a', ')', 'b'}},
        {"[/Indexed /DeviceRGB 0 15 0 R]", {{15, "(xyz)"}}, "[/Indexed /DeviceRGB 0 15 0 R]", {'x', 'y', 'z'}},
        {"[/ICCBased 14 0 R]", {{14, corvane_test::stream_body("profile", "/N 3")}}, "[/ICCBased 14 0 R]", {}},
        {"[/Indexed /DeviceRGB 255]", {}, "[/Indexed /DeviceRGB 255]", {}},
    };
    for (const Case& c : cases) {
        std::map<int, std::string> objs = c.extra;
        // /Filter follows the colour space directly, so the color_space check also proves that the
        // value ends at its own last token.
        objs[5] = image_stream("raw", "/Width 1 /Height 1 /ColorSpace " + c.cs + " /Filter /FlateDecode");
        auto doc = xobject_pdf({"<< /XObject << /Im 5 0 R >> >>"}, objs);
        auto map = doc->get_page_image_xobject_map(0);
        ASSERT_EQ(map->size(), 1u) << c.cs;
        EXPECT_EQ(map->at("Im").color_space, c.color_space) << c.cs;
        EXPECT_EQ(map->at("Im").palette, c.palette) << c.cs;
    }
}

// /SMaskInData stands before /SMask and begins with the same letters. The key has to match as a
// whole name, or the 0 would be read in place of the reference to object 6.
TEST(ImageXObjectMap, SoftMaskAndSharedDecodedData) {
    auto doc = xobject_pdf({"<< /XObject << /Im 5 0 R /Im2 5 0 R >> >>", "<< /XObject << /Other 5 0 R >> >>"},
                           {{5, image_stream("pix", "/Width 1 /Height 1 /SMaskInData 0 /SMask 6 0 R")},
                            {6, corvane_test::stream_body("A", "/Subtype /Image")}});
    auto map = doc->get_page_image_xobject_map(0);
    const CorImageXObject im = with_samples(*doc, map->at("Im"));
    ASSERT_TRUE(im.smask);
    EXPECT_EQ(*im.smask, bytes("A"));
    // Addresses are compared, not contents: the samples of object 5 are one buffer for the whole
    // document, shared between names on a page and, below, between pages. The copy in im keeps
    // that buffer alive during both checks.
    EXPECT_EQ(im.data.get(), with_samples(*doc, map->at("Im2")).data.get());
    EXPECT_EQ(im.data.get(), with_samples(*doc, doc->get_page_image_xobject_map(1)->at("Other")).data.get());
}

// A file can name one image any number of times: it is read once, and the page's map stops
// growing at its bound.
TEST(ImageXObjectMap, ManyNamesAreBoundedAndReadOnce) {
    std::string names;
    // Five more names than the bound, so the map has to drop some. The surplus is left out without
    // failing the page.
    const size_t count = kMaxImagesPerPage + 5;
    names.reserve(count * 16);
    for (size_t i = 0; i < count; ++i) names += "/I" + std::to_string(i) + " 5 0 R ";
    auto doc = xobject_pdf({"<< /XObject << " + names + ">> >>"},
                           {{5, image_stream("p", "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 255 6 0 R] "
                                                  "/SMask 7 0 R")},
                            {6, corvane_test::stream_body(std::string(20000, 'x'))},
                            {7, corvane_test::stream_body("m")}});
    auto map = doc->get_page_image_xobject_map(0);
    EXPECT_EQ(map->size(), kMaxImagesPerPage);
    const CorImageXObject& a = map->at("I0");
    const CorImageXObject& b = map->at("I1");
    EXPECT_EQ(a.palette.size(), kMaxPaletteBytes);  // longer lookup data is cut
    // The map's record only names the mask by object number; its bytes come with with_samples.
    EXPECT_EQ(a.smask_object, 7);
    EXPECT_EQ(b.smask_object, 7);
    // Both temporaries live to the end of the statement, so equal addresses mean one shared buffer
    // and not memory freed and used again.
    EXPECT_EQ(with_samples(*doc, a).data.get(), with_samples(*doc, b).data.get());
}

// The equal object numbers let a consumer see that A and B share a mask. B's mask loads although
// A's samples were never asked for.
TEST(ImageXObjectMap, SoftMasksSharedByImagesNameOneObject) {
    auto doc = xobject_pdf({"<< /XObject << /A 5 0 R /B 6 0 R >> >>"},
                           {{5, image_stream("a", "/Width 1 /Height 1 /SMask 7 0 R")},
                            {6, image_stream("b", "/Width 1 /Height 1 /SMask 7 0 R")},
                            {7, corvane_test::stream_body("m")}});
    auto map = doc->get_page_image_xobject_map(0);
    EXPECT_EQ(map->at("A").smask_object, 7);
    EXPECT_EQ(map->at("B").smask_object, 7);
    const CorImageXObject b = with_samples(*doc, map->at("B"));
    ASSERT_TRUE(b.smask);
    EXPECT_EQ(*b.smask, bytes("m"));
}

// Four ways to be no image: a stream of length zero, another subtype, a reference to an object
// that is not defined, and an image dictionary without a stream. Each is skipped, leaving an empty
// map rather than a null one.
TEST(ImageXObjectMap, EmptyStreamsAndOtherXObjectsAreLeftOut) {
    auto doc = xobject_pdf({"<< /XObject << /Empty 5 0 R /PS 6 0 R /Missing 70 0 R /NoStream 7 0 R >> >>"},
                           {{5, "<< /Length 0 /Subtype /Image /Width 1 /Height 1 >>\nstream\nendstream"},
                            {6, corvane_test::stream_body("x", "/Subtype /PS")},
                            {7, "<< /Subtype /Image /Width 1 /Height 1 >>"}});
    EXPECT_TRUE(doc->get_page_image_xobject_map(0)->empty());
}

TEST(ImageXObjectMap, CachedPerPageAndSharedByEqualResourceTexts) {
    auto doc = xobject_pdf({"20 0 R", "20 0 R", "<< /XObject << /Im 5 0 R >> >>", ""},
                           {{20, "<< /XObject << /Im 5 0 R >> >>"}, {5, image_stream("a")}});
    // Holding this pointer keeps the first map alive, so the address comparisons that follow
    // cannot match by chance.
    auto a = doc->get_page_image_xobject_map(0);
    EXPECT_EQ(a.get(), doc->get_page_image_xobject_map(1).get());
    EXPECT_EQ(a.get(), doc->get_page_image_xobject_map(2).get());  // inline, byte-equal text
    EXPECT_EQ(a.get(), doc->get_page_image_xobject_map(0).get());
    EXPECT_TRUE(doc->get_page_image_xobject_map(3)->empty());      // no resources anywhere
    // The document has pages 0 to 3. An index outside them, above or below, yields an empty map
    // that can be used without a null check, and asking for 7 again returns the same one.
    auto bad = doc->get_page_image_xobject_map(7);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->empty());
    EXPECT_EQ(bad.get(), doc->get_page_image_xobject_map(7).get());
    EXPECT_TRUE(doc->get_page_image_xobject_map(-1)->empty());
}

}  // namespace
}  // namespace CorExtract
