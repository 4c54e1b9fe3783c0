// Image XObjects of a page: every image the page can paint, directly or inside form XObjects,
// with its size, sample layout, colour-space and filter texts, decoded samples, soft mask and
// Indexed palette. Images of nested forms are flattened into the page's map under the form's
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
    std::shared_ptr<const std::vector<uint8_t>> data;   // decoded samples (raw bytes when undecodable)
    std::shared_ptr<const std::vector<uint8_t>> smask;  // decoded /SMask stream
    std::vector<uint8_t> palette;                       // lookup bytes of an Indexed colour space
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
// images and soft masks already read, by object number, so that an object named many times is
// read and decoded once.
struct ImageWalkState {
    std::set<int> xobject_visited;
    std::map<int, CorImageXObject> images;
    std::map<int, std::shared_ptr<const std::vector<uint8_t>>> soft_masks;
};

// The walk behind get_page_image_xobject_map over one resource dictionary text. The caller holds
// doc.cache_mutex.
ImageXObjectMap collect_image_xobjects(CorPdfDocument& doc, const std::string& resources, ImageWalkState& state,
                                       int depth = 0);

// The fields of one image read from its dictionary text, with data from the shared decoded-stream
// cache. `dict` is the image's dictionary; the object must have non-empty raw bytes. Soft masks
// are taken from, and entered into, `soft_masks`.
CorImageXObject read_image_xobject(CorPdfDocument& doc, int number, const CorPdfObject& obj, const std::string& dict,
                                   std::map<int, std::shared_ptr<const std::vector<uint8_t>>>& soft_masks);

}  // namespace CorExtract
