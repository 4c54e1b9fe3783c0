// Image XObjects of a page: every image the page can paint, directly or inside form XObjects,
// with its size, sample layout, colour-space and filter texts, decoded samples, soft mask and
// Indexed palette. Images of nested forms are flattened into the page's map under the form's
// resource name, "_" and their key inside the form.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The walk behind get_page_image_xobject_map over one resource dictionary text. `visited` holds
// the forms already descended into during this build; they are not entered again. The caller
// holds doc.cache_mutex.
ImageXObjectMap collect_image_xobjects(CorPdfDocument& doc, const std::string& resources, std::set<int>& visited,
                                       int depth = 0);

// The fields of one image read from its dictionary text, with data from the shared decoded-stream
// cache. `dict` is the image's dictionary; the object must have non-empty raw bytes.
CorImageXObject read_image_xobject(CorPdfDocument& doc, int number, const CorPdfObject& obj, const std::string& dict);

}  // namespace CorExtract
