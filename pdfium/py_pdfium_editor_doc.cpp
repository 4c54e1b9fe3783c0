/*
 * Owns one PDFium document and edits it in place: importing pages, emptying a page, or placing an
 * image or another document's page in a rectangle. Page edits load the page, change its object
 * list and then regenerate its content stream, which is what makes the change part of a later
 * save. Saving collects PDFium's output in memory, and the same route supplies a temporary copy
 * when a document is its own source. Scoped handles free partly built objects when a step throws,
 * and inserting an object hands it to the page.
 */
#include "pdfium/py_pdfium_editor_doc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "document/page_index_error.h"
#include "pdfium/file_replace_write.h"
#include "pdfium/pdfium_handles.h"
#include "pdfium/pdfium_library.h"

namespace Corvane {
namespace {

// PDFium's writer interface followed by the vector that collects what it writes.
struct VectorFileWrite : FPDF_FILEWRITE {
    // Borrowed, not owned: the vector has to live until the save call returns.
    std::vector<uint8_t>* out = nullptr;
};

// Called by PDFium for each block, in output order; 1 means written and 0 aborts the save. The
// downcast holds because save() passes a VectorFileWrite as the base pointer.
int write_block_to_vector(FPDF_FILEWRITE* writer, const void* data, unsigned long size) {
    if (size == 0) return 1;
    auto* self = static_cast<VectorFileWrite*>(writer);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // An exception must not unwind through PDFium's C frames; a failed block fails the save.
    try {
        self->out->insert(self->out->end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    return 1;
}

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// The placement rectangle of an image or a page, its corners put in order; throws for one that
// cannot place anything.
std::array<double, 4> placement_rect(const std::array<float, 4>& rect) {
    // Checked before sorting, because comparisons with NaN are false and would let min and max
    // pick a corner arbitrarily.
    if (!std::all_of(rect.begin(), rect.end(), [](float v) { return std::isfinite(v); })) {
        fail("rect values must be finite");
    }
    // Opposite corners may come in either order: (100, 50, 20, 90) becomes (20, 50, 100, 90). An
    // edge of zero length is refused below.
    const double x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
    const double y0 = std::min(rect[1], rect[3]), y1 = std::max(rect[1], rect[3]);
    if (!(x1 > x0) || !(y1 > y0)) fail("rect must have a positive width and height");
    return {x0, y0, x1, y1};
}

}  // namespace

void PyPdfiumEditorDoc::InitPdfium() { corvane::init_pdfium_for_editor(); }

PyPdfiumEditorDoc::PyPdfiumEditorDoc() {
    InitPdfium();
    doc_ = FPDF_CreateNewDocument();
}

// PDFium reads from the caller's buffer for as long as the document is open and does not copy it,
// so the bytes are moved into the member before loading.
PyPdfiumEditorDoc::PyPdfiumEditorDoc(std::vector<uint8_t> data) : data_(std::move(data)) {
    InitPdfium();
    doc_ = FPDF_LoadMemDocument64(data_.data(), data_.size(), "");
    if (!doc_) fail("FPDF_LoadMemDocument64 failed");
}

PyPdfiumEditorDoc::PyPdfiumEditorDoc(const std::string& path) {
    InitPdfium();
    doc_ = FPDF_LoadDocument(path.c_str(), "");
    if (!doc_) fail("FPDF_LoadDocument failed");
}

PyPdfiumEditorDoc::~PyPdfiumEditorDoc() { close(); }

// The document goes first because it may still read from data_. Clearing the pointer makes a
// second call harmless, including the one from the destructor, and makes later edits fail with
// "Invalid document".
void PyPdfiumEditorDoc::close() {
    if (doc_) {
        FPDF_CloseDocument(doc_);
        doc_ = nullptr;
    }
    data_.clear();
}

void PyPdfiumEditorDoc::import_pages(PyPdfiumEditorDoc& source, const std::string& page_range) {
    if (!doc_ || !source.doc_) fail("Invalid document");
    // A null range tells PDFium to take every page. The last argument of FPDF_ImportPages, 0, is
    // the insertion index, so the imported pages go in front of the existing ones.
    const char* range = page_range.empty() ? nullptr : page_range.c_str();
    // PDFium cannot copy a document's pages into itself (it stops the process); a saved copy
    // of this document serves as the source instead.
    if (&source == this) {
        PyPdfiumEditorDoc copy(save());
        if (!FPDF_ImportPages(doc_, copy.doc_, range, 0)) fail("FPDF_ImportPages failed");
        return;
    }
    if (!FPDF_ImportPages(doc_, source.doc_, range, 0)) fail("FPDF_ImportPages failed");
}

// Blocks are appended to a local vector, so when the save fails partway the exception discards the
// partial output.
std::vector<uint8_t> PyPdfiumEditorDoc::save() {
    if (!doc_) fail("Invalid document");
    std::vector<uint8_t> out;
    VectorFileWrite writer;
    writer.version = 1;
    writer.WriteBlock = write_block_to_vector;
    writer.out = &out;
    if (!FPDF_SaveAsCopy(doc_, &writer, 0)) fail("FPDF_SaveAsCopy failed");
    return out;
}

void PyPdfiumEditorDoc::save_to_file(const std::string& path) {
    // The whole document is serialised before the path is used, so a failed save throws without
    // reaching the file write.
    const std::vector<uint8_t> bytes = save();
    corvane::write_file_replacing(path, bytes);
}

void PyPdfiumEditorDoc::clean_contents(int page_index) {
    if (!doc_) fail("Invalid document");
    corvane::check_page_index(page_index, FPDF_GetPageCount(doc_));
    corvane::ScopedPdfiumPage page(FPDF_LoadPage(doc_, page_index));
    if (!page) return;
    // Counts down because removing an object shifts the indexes of those after it; counting up
    // would skip every second object.
    for (int i = FPDFPage_CountObjects(page.get()) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page.get(), i);
        // Only an object the page gave up is ours to destroy.
        if (object && FPDFPage_RemoveObject(page.get(), object)) FPDFPageObj_Destroy(object);
    }
    // Rewrites the page's content stream from its object list; without this the removals would
    // stay in the loaded page and be missing from a save.
    FPDFPage_GenerateContent(page.get());
}

void PyPdfiumEditorDoc::insert_image_rgba(int page_index, int width, int height,
                                          const uint8_t* pixels, size_t pixels_size,
                                          const std::array<float, 4>& rect) {
    if (!doc_) fail("Invalid document");
    corvane::check_page_index(page_index, FPDF_GetPageCount(doc_));
    const auto [x0, y0, x1, y1] = placement_rect(rect);
    corvane::ScopedPdfiumPage page(FPDF_LoadPage(doc_, page_index));
    if (!page) fail("Failed to load page");

    // The buffer is checked before any bitmap exists, and its needed size cannot wrap.
    uint64_t needed = 0;
    // Four bytes per pixel with no row padding: 100 by 50 needs 20000 bytes. For a width or height
    // that is not positive the need stays 0, and bitmap creation below decides the outcome.
    if (width > 0 && height > 0) {
        uint64_t row = 0;
        if (__builtin_mul_overflow(static_cast<uint64_t>(width), uint64_t{4}, &row) ||
            __builtin_mul_overflow(row, static_cast<uint64_t>(height), &needed)) {
            fail("RGBA buffer too small");
        }
    }
    if (pixels_size < needed) fail("RGBA buffer too small");

    corvane::ScopedPdfiumPageObject image(FPDFPageObj_NewImageObj(doc_));
    if (!image) fail("Failed to create image object");
    corvane::ScopedPdfiumBitmap bitmap(
        FPDFBitmap_CreateEx(width, height, kFpdfBitmapBgra, nullptr, 0));
    if (!bitmap) fail("Failed to create bitmap");

    if (width > 0 && height > 0) {
        auto* buffer = static_cast<uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get()));
        const int stride = FPDFBitmap_GetStride(bitmap.get());
        // PDFium chooses the stride and may pad rows, so it can exceed width * 4 but must not be
        // less. Source rows advance by width * 4 and destination rows by the stride.
        if (!buffer || int64_t{stride} < int64_t{width} * 4) fail("Failed to create bitmap");
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            uint8_t* dst = buffer + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int x = 0; x < width; ++x, src += 4, dst += 4) {
                // Red and blue trade places between RGBA and BGRA: (10, 20, 30, 255) is stored as
                // (30, 20, 10, 255).
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
        }
    }

    FPDF_PAGE pages[1] = {page.get()};
    if (!FPDFImageObj_SetBitmap(pages, 1, image.get(), bitmap.get())) fail("Failed to set bitmap");
    bitmap.reset();

    // An image object covers the unit square, so its size is the scale and its lower-left corner
    // the offset. The rectangle (20, 50, 100, 90) gives the matrix 80 0 0 40 20 50, in PDF user
    // space with y upwards.
    FPDFPageObj_Transform(image.get(), x1 - x0, 0, 0, y1 - y0, x0, y0);
    // Insertion passes ownership to the page, so the handle must let go here or the object would
    // be freed twice.
    FPDFPage_InsertObject(page.get(), image.release());
    FPDFPage_GenerateContent(page.get());
}

void PyPdfiumEditorDoc::show_pdf_page(int page_index, PyPdfiumEditorDoc& source, int source_page,
                                      const std::array<float, 4>& rect, bool keep_proportion) {
    if (!doc_ || !source.doc_) fail("Invalid document");
    corvane::check_page_index(page_index, FPDF_GetPageCount(doc_));
    corvane::check_page_index(source_page, FPDF_GetPageCount(source.doc_), "source page index out of range");
    const auto [x0, y0, x1, y1] = placement_rect(rect);

    FS_SIZEF size{};
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes,
    // since both values are divisors below.
    if (!FPDF_GetPageSizeByIndexF(source.doc_, source_page, &size) || !(size.width > 0) ||
        !(size.height > 0)) {
        fail("Failed to read source page size");
    }
    corvane::ScopedPdfiumPage page(FPDF_LoadPage(doc_, page_index));
    if (!page) fail("Failed to load page");

    // As for import_pages, a page of this document is taken from a saved copy of it.
    std::unique_ptr<PyPdfiumEditorDoc> copy;
    FPDF_DOCUMENT source_doc = source.doc_;
    if (&source == this) {
        copy = std::make_unique<PyPdfiumEditorDoc>(save());
        source_doc = copy->doc_;
    }

    // The form made from the source page maps its visible box, rotation included, onto
    // (0, 0)-(width, height), so one scale and offset place it in the rectangle.
    corvane::ScopedPdfiumXObject xobject(FPDF_NewXObjectFromPage(doc_, source_doc, source_page));
    if (!xobject) fail("Failed to create form from source page");
    corvane::ScopedPdfiumPageObject form(FPDF_NewFormObjectFromXObject(xobject.get()));
    if (!form) fail("Failed to create form object");

    const double rw = x1 - x0, rh = y1 - y0;
    double sx = rw / size.width, sy = rh / size.height;
    double tx = x0, ty = y0;
    if (keep_proportion) {
        // The smaller scale fits both ways and the spare space is split evenly. A 200 by 100 page
        // in a 100 by 100 rectangle has scales 0.5 and 1, so it is drawn 100 by 50 and raised by
        // 25.
        const double s = std::min(sx, sy);
        sx = sy = s;
        tx += (rw - size.width * s) / 2;
        ty += (rh - size.height * s) / 2;
    }
    FPDFPageObj_Transform(form.get(), sx, 0, 0, sy, tx, ty);
    FPDFPage_InsertObject(page.get(), form.release());
    FPDFPage_GenerateContent(page.get());
}

}  // namespace Corvane
