// Image XObjects of a page: every image the page can paint, directly or inside form XObjects,
// with its size, sample layout, colour-space and filter texts and Indexed palette. The samples
// and soft mask are decoded only on request (with_samples): most outputs never show pixels. Images of nested forms are flattened into the page's map under the form's
// resource name, "_" and their key inside the form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/cor_pdf_document.h"

namespace CorExtract {

struct CorImageXObject {
    int32_t object_number = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_component = 8;
    std::string color_space;  // family name without '/', an array text, or a referenced object's text
    std::string filter;       // filter name without '/', or the text of a filter array
    std::vector<float> decode;
    int32_t smask_object = 0;                            // object number of /SMask, 0 without one
    std::shared_ptr<const std::vector<uint8_t>> data;   // decoded samples (raw bytes when undecodable);
                                                        // null until with_samples
    std::shared_ptr<const std::vector<uint8_t>> smask;  // decoded /SMask stream; null until with_samples
    std::vector<uint8_t> palette;                       // lookup bytes of an Indexed colour space
    // An inline image's data as written and its dictionary with the keys written out: it has no
    // object (object_number 0), and its samples are decoded from these on request. The data is
    // null for a record read for an output that shows no pixels.
    std::shared_ptr<const std::vector<uint8_t>> inline_data;
    std::string inline_dict;
};

// Forms nested deeper than this contribute no images; a chain of distinct forms is otherwise
// bounded only by the number of objects in the file.
constexpr int kMaxImageFormDepth = 32;

// Images one page's map holds at most. Every entry is a record of its own (its palette copied),
// and the number of names a file gives is bounded only by its size.
constexpr size_t kMaxImagesPerPage = 100000;

// An Indexed lookup is at most 256 entries of at most 32 components; longer lookup data is cut.
constexpr size_t kMaxPaletteBytes = 256 * 32;

// Working state of one page's build: forms already descended into (never entered again), and
// images already read, by object number, so that an object named many times is read once.
struct ImageWalkState {
    std::set<int> xobject_visited;
    std::map<int, CorImageXObject> images;
};

// The walk behind get_page_image_xobject_map over one resource dictionary text.
ImageXObjectMap collect_image_xobjects(CorPdfDocument& doc, const std::string& resources, ImageWalkState& state,
                                       int depth = 0);

// The fields of one image read from its dictionary text `dict`, without its samples. Without a
// document (an inline image's dictionary) references are not followed.
CorImageXObject read_image_xobject(CorPdfDocument* doc, int number, const std::string& dict);

// A copy of `image` with data (from the document's shared decoded-stream cache, never empty) and
// smask decoded; an inline image's data is decoded from its own bytes (inline_image.h).
CorImageXObject with_samples(CorPdfDocument& doc, const CorImageXObject& image);

}  // namespace CorExtract
