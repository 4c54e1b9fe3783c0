// get_images and get_page_font_basenames: read a page's resources without interpreting it.
#include <stdexcept>

#include "document/pdf_name_text.h"
#include "fonts/page_font_resources.h"
#include "layout/image_xobject.h"
#include "python/bindings/page_output_bindings.h"
#include "python/bindings/released_gil.h"

namespace py = pybind11;
using namespace CorExtract;

py::list page_images(const PyCorDocument& self, int page_index) {
    // A bad index is refused before the document is opened.
    self.check_page_index(page_index);
    const std::shared_ptr<CorPdfDocument> doc = self.open_document();
    py::list out;
    // The shared pointer keeps the map, and so each name and image reference below, valid while
    // the GIL is released inside the loop.
    const std::shared_ptr<const ImageXObjectMap> images =
        without_gil([&doc, page_index] { return doc->get_page_image_xobject_map(page_index); });
    // A page without a map gives an empty list, not an error.
    if (!images) return out;
    for (const auto& [name, image] : *images) {
        py::dict d;
        d["id"] = py::str(pdf_name_text(name));
        d["width"] = py::int_(image.width);
        d["height"] = py::int_(image.height);
        d["bpc"] = py::int_(image.bits_per_component);
        d["colorspace"] = py::str(image.color_space);
        d["filter"] = py::str(image.filter);
        std::shared_ptr<const std::vector<uint8_t>> data = image.data;
        // Samples are produced just for images that carry no data yet, one image at a time, and
        // the GIL is taken back before the dict is touched again.
        if (!data) data = without_gil([&doc, &image] { return with_samples(*doc, image).data; });
        if (data) {
            d["stream"] = py::bytes(reinterpret_cast<const char*>(data->data()), data->size());
        } else {
            // The key is present even when no data could be had, so callers can read d["stream"]
            // without testing for it.
            d["stream"] = py::bytes();
        }
        out.append(std::move(d));
    }
    return out;
}

py::dict page_font_basenames(const PyCorDocument& self, int page_index) {
    self.check_page_index(page_index);
    const PageFontVerticalMetricsMap metrics = self.open_document()->get_page_font_vertical_metrics_map(page_index);
    py::dict out;
    for (const auto& [resource, record] : metrics) {
        if (record.base_font.empty() || is_state_font_key(resource)) continue;
        py::str value(pdf_name_text(record.base_font));
        py::str key(name_bytes_as_utf8(resource));  // resource keys are decoded already
        // Should two resource names decode to the same text, the later one in map order replaces
        // the earlier.
        out[key] = value;
    }
    return out;
}
