// Registration of the page outputs of Document. Page builds run without the GIL (without_gil);
// the Python objects and JSON values are made with it held. The all-pages calls run without it
// once self has been checked.
#include "python/bindings/page_output_bindings.h"

#include <stdexcept>
#include <string>

#include <pybind11/typing.h>

#include "python/all_pages.h"
#include "python/bindings/checked_self.h"
#include "python/bindings/doc_strings.h"
#include "python/bindings/joined_pages_str.h"
#include "python/bindings/released_gil.h"
#include "python/page_json.h"
#include "python/plain_text.h"

namespace py = pybind11;
using namespace CorExtract;

namespace {

// The capture list is evaluated before without_gil is entered, so open_document() still runs with
// the GIL held, and the lambda's own handle keeps the document alive for the whole build. Callers
// turn the returned page into Python values once the GIL is back.
BuiltPage build_without_gil(const PyCorDocument& self, int page_index, ImagePixels pixels = ImagePixels::Skip) {
    return without_gil([doc = self.open_document(), page_index, pixels] { return build_page(doc, page_index, pixels); });
}

// A dict of the documented shape: str keys, values of several types.
using PyDict = py::typing::Dict<py::str, py::object>;

// Self is taken by pointer so that an instance whose constructor never ran can be refused; an
// encrypted document that cannot be decrypted is refused too, rather than read as empty pages.
const PyCorDocument& checked(const PyCorDocument* self) {
    // Must come first: check_readable is a call on the instance, so a self that was never
    // constructed has to be refused before it.
    const PyCorDocument& doc = checked_self(self);
    doc.check_readable();
    return doc;
}

}  // namespace

// Each lambda passes self through checked() before it opens or reads the document, so a refusal is
// thrown while the GIL is still held.
void bind_document_page_outputs(py::class_<PyCorDocument>& cls) {
    cls.def(
           "get_text_plain",
           [](const PyCorDocument* p, int page_index, bool sort) {
               // The lambda owns its document handle and copies of the two arguments, so it
               // touches no Python object while the GIL is released.
               return without_gil([doc = checked(p).open_document(), page_index, sort] {
                   return page_plain_text(doc, page_index, sort);
               });
           },
           py::arg("page_index") = 0, py::arg("sort") = false, corvane_doc::kGetTextPlain)
        .def(
            "get_dict",
            [](const PyCorDocument* p, int page_index, bool sort) -> PyDict {
                // page_index is used twice: the build picks the page by it, and page_dict writes
                // it out as "page_num". The final false selects the nine-key span shape, without
                // "chars".
                return PyDict(page_dict(build_without_gil(checked(p), page_index), page_index, sort, false));
            },
            py::arg("page_index") = 0, py::arg("sort") = false, corvane_doc::kGetDict)
        .def(
            "get_rawdict",
            [](const PyCorDocument* p, int page_index, bool sort) -> PyDict {
                // The final true gives every span a "chars" list with one dict per character; the
                // rest of the page dict is the same as in get_dict.
                return PyDict(page_dict(build_without_gil(checked(p), page_index), page_index, sort, true));
            },
            py::arg("page_index") = 0, py::arg("sort") = false, corvane_doc::kGetRawdict)
        .def(
            "get_blocks",
            [](const PyCorDocument* p, int page_index, bool sort) -> py::typing::List<PyDict> {
                // Sorting reorders the list but not the numbers: "block_no" is the block's
                // position in the built page, so a sorted result may run 2, 0, 1.
                return py::typing::List<PyDict>(page_blocks(build_without_gil(checked(p), page_index), sort));
            },
            py::arg("page_index") = 0, py::arg("sort") = false, corvane_doc::kGetBlocks)
        .def(
            "extract_text",
            [](const PyCorDocument* p, int page_index) { return extracted_page_text(checked(p).open_document(), page_index); },
            py::arg("page_index") = 0, corvane_doc::kExtractText)
        .def(
            "get_images",
            [](const PyCorDocument* p, int page_index) {
                return py::typing::List<PyDict>(page_images(checked(p), page_index));
            },
            py::arg("page_index") = 0, corvane_doc::kGetImages)
        .def(
            "get_all_text",
            [](const PyCorDocument* p) {
                // The pages are put together with the GIL released; the str is made from them
                // after it has been taken back.
                return joined_pages_str(without_gil([doc = checked(p).open_document()] { return all_pages_text(doc); }));
            }, corvane_doc::kGetAllText)
        .def(
            "get_json",
            [](const PyCorDocument* p, int page_index, bool include_chars, bool sort) {
                // Building, serialising and measuring all happen in this lambda, so the GIL is
                // needed again just for the final str.
                return joined_pages_str(without_gil([doc = checked(p).open_document(), page_index, include_chars, sort] {
                    std::vector<TextPiece> pieces = page_json_pieces(build_page(doc, page_index, ImagePixels::Attach),
                                                                     page_index, include_chars, sort);
                    // Has to run before add_page, which is given the pieces by move and may leave
                    // the vector empty.
                    std::vector<Utf8Measure> measures = measure_pieces(pieces);
                    // A single page is wrapped as JoinedPages so that the str is made by the same
                    // function as for the all-pages calls.
                    JoinedPages one;
                    one.add_page(std::move(pieces), std::move(measures));
                    return one;
                }));
            },
            py::arg("page_index") = 0, py::arg("include_chars") = false, py::arg("sort") = false, corvane_doc::kGetJson)
        .def(
            "get_images_json",
            [](const PyCorDocument* p, int page_index) {
                // Unlike get_json, the GIL is released for the build alone; images_json_text runs
                // with it held.
                return images_json_text(build_without_gil(checked(p), page_index, ImagePixels::Attach));
            },
            py::arg("page_index") = 0, corvane_doc::kGetImagesJson)
        .def(
            "get_all_dicts_json",
            [](const PyCorDocument* p, bool include_chars, bool sort) {
                return joined_pages_str(without_gil([doc = checked(p).open_document(), include_chars, sort] {
                    return all_pages_json(doc, include_chars, sort);
                }));
            },
            py::arg("include_chars") = false, py::arg("sort") = false, corvane_doc::kGetAllDictsJson);
}

// The page index is not checked here: page_font_basenames does that itself before it opens the
// document.
void bind_document_get_page_font_basenames(py::class_<PyCorDocument>& cls) {
    cls.def(
        "get_page_font_basenames",
        [](const PyCorDocument* p, int page_index) { return page_font_basenames(checked(p), page_index); },
        py::arg("page_index") = 0, corvane_doc::kGetPageFontBasenames);
}
