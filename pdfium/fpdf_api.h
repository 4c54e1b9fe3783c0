// The part of PDFium's public C interface that corvane_core calls, declared here so the build
// needs nothing of PDFium. Every declaration follows the library's C ABI exactly: handle types
// are opaque struct pointers, FPDF_BOOL is int, FPDF_DWORD is unsigned long.
//
// The library is not a link-time dependency: it carries its own FreeType and exports it, and a
// needed library would make every FT_ call of ours (and of HarfBuzz and Debian's FreeType) bind
// to that copy. It is opened on first use with its symbols kept to itself (pdfium_library.cpp),
// and each entry point below calls through the table of addresses resolved there.
#pragma once

#include <cstddef>

extern "C" {

typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_pageobject_t__* FPDF_PAGEOBJECT;
typedef const struct fpdf_pathsegment_t* FPDF_PATHSEGMENT;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_xobject_t__* FPDF_XOBJECT;

typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_STRING;
typedef const char* FPDF_BYTESTRING;

typedef struct FS_MATRIX_ {
    float a;
    float b;
    float c;
    float d;
    float e;
    float f;
} FS_MATRIX;

typedef struct FS_SIZEF_ {
    float width;
    float height;
} FS_SIZEF;

typedef struct FPDF_FILEWRITE_ {
    int version;
    int (*WriteBlock)(struct FPDF_FILEWRITE_* self, const void* data, unsigned long size);
} FPDF_FILEWRITE;

}  // extern "C"

// Every entry point as (result, name, parameters, arguments). FPDFBitmap_FillRect reports
// success in newer library versions and returns nothing in older ones, so its result is never
// read.
#define CORVANE_FPDF_FUNCTIONS(X) \
    X(void, FPDF_InitLibrary, (), ()) \
    X(void, FPDF_DestroyLibrary, (), ()) \
    X(unsigned long, FPDF_GetLastError, (), ()) \
    X(FPDF_DOCUMENT, FPDF_CreateNewDocument, (), ()) \
    X(FPDF_DOCUMENT, FPDF_LoadDocument, (FPDF_STRING file_path, FPDF_BYTESTRING password), (file_path, password)) \
    X(FPDF_DOCUMENT, FPDF_LoadMemDocument, (const void* data_buf, int size, FPDF_BYTESTRING password), (data_buf, size, password)) \
    X(FPDF_DOCUMENT, FPDF_LoadMemDocument64, (const void* data_buf, size_t size, FPDF_BYTESTRING password), (data_buf, size, password)) \
    X(int, FPDF_GetPageCount, (FPDF_DOCUMENT document), (document)) \
    X(FPDF_BOOL, FPDF_GetPageSizeByIndexF, (FPDF_DOCUMENT document, int page_index, FS_SIZEF* size), (document, page_index, size)) \
    X(void, FPDF_CloseDocument, (FPDF_DOCUMENT document), (document)) \
    X(FPDF_PAGE, FPDF_LoadPage, (FPDF_DOCUMENT document, int page_index), (document, page_index)) \
    X(float, FPDF_GetPageWidthF, (FPDF_PAGE page), (page)) \
    X(float, FPDF_GetPageHeightF, (FPDF_PAGE page), (page)) \
    X(void, FPDF_ClosePage, (FPDF_PAGE page), (page)) \
    X(int, FPDFPage_CountObjects, (FPDF_PAGE page), (page)) \
    X(FPDF_PAGEOBJECT, FPDFPage_GetObject, (FPDF_PAGE page, int index), (page, index)) \
    X(int, FPDFPageObj_GetType, (FPDF_PAGEOBJECT page_object), (page_object)) \
    X(FPDF_BOOL, FPDFPage_RemoveObject, (FPDF_PAGE page, FPDF_PAGEOBJECT page_object), (page, page_object)) \
    X(void, FPDFPageObj_Destroy, (FPDF_PAGEOBJECT page_object), (page_object)) \
    X(void, FPDFPage_InsertObject, (FPDF_PAGE page, FPDF_PAGEOBJECT page_object), (page, page_object)) \
    X(FPDF_PAGEOBJECT, FPDFPageObj_NewImageObj, (FPDF_DOCUMENT document), (document)) \
    X(FPDF_BOOL, FPDFImageObj_SetBitmap, (FPDF_PAGE* pages, int count, FPDF_PAGEOBJECT image_object, FPDF_BITMAP bitmap), (pages, count, image_object, bitmap)) \
    X(void, FPDFPageObj_Transform, (FPDF_PAGEOBJECT page_object, double a, double b, double c, double d, double e, double f), (page_object, a, b, c, d, e, f)) \
    X(FPDF_BOOL, FPDFPage_GenerateContent, (FPDF_PAGE page), (page)) \
    X(FPDF_BOOL, FPDFPageObj_GetBounds, (FPDF_PAGEOBJECT page_object, float* left, float* bottom, float* right, float* top), (page_object, left, bottom, right, top)) \
    X(int, FPDFPath_CountSegments, (FPDF_PAGEOBJECT path), (path)) \
    X(FPDF_PATHSEGMENT, FPDFPath_GetPathSegment, (FPDF_PAGEOBJECT path, int index), (path, index)) \
    X(FPDF_BOOL, FPDFPathSegment_GetPoint, (FPDF_PATHSEGMENT segment, float* x, float* y), (segment, x, y)) \
    X(int, FPDFPathSegment_GetType, (FPDF_PATHSEGMENT segment), (segment)) \
    X(FPDF_BOOL, FPDFPathSegment_GetClose, (FPDF_PATHSEGMENT segment), (segment)) \
    X(FPDF_BOOL, FPDFPageObj_GetMatrix, (FPDF_PAGEOBJECT page_object, FS_MATRIX* matrix), (page_object, matrix)) \
    X(FPDF_BOOL, FPDFPath_GetDrawMode, (FPDF_PAGEOBJECT path, int* fillmode, FPDF_BOOL* stroke), (path, fillmode, stroke)) \
    X(FPDF_BOOL, FPDFPageObj_GetFillColor, (FPDF_PAGEOBJECT page_object, unsigned int* r, unsigned int* g, unsigned int* b, unsigned int* a), (page_object, r, g, b, a)) \
    X(FPDF_BOOL, FPDFPageObj_GetStrokeColor, (FPDF_PAGEOBJECT page_object, unsigned int* r, unsigned int* g, unsigned int* b, unsigned int* a), (page_object, r, g, b, a)) \
    X(FPDF_BOOL, FPDFPageObj_GetStrokeWidth, (FPDF_PAGEOBJECT page_object, float* width), (page_object, width)) \
    X(int, FPDFPageObj_GetLineCap, (FPDF_PAGEOBJECT page_object), (page_object)) \
    X(int, FPDFPageObj_GetLineJoin, (FPDF_PAGEOBJECT page_object), (page_object)) \
    X(FPDF_BOOL, FPDFPageObj_GetDashPhase, (FPDF_PAGEOBJECT page_object, float* phase), (page_object, phase)) \
    X(int, FPDFPageObj_GetDashCount, (FPDF_PAGEOBJECT page_object), (page_object)) \
    X(FPDF_BOOL, FPDFPageObj_GetDashArray, (FPDF_PAGEOBJECT page_object, float* dash_array, size_t dash_count), (page_object, dash_array, dash_count)) \
    X(FPDF_BITMAP, FPDFBitmap_CreateEx, (int width, int height, int format, void* first_scan, int stride), (width, height, format, first_scan, stride)) \
    X(FPDF_BOOL, FPDFBitmap_FillRect, (FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color), (bitmap, left, top, width, height, color)) \
    X(int, FPDFBitmap_GetFormat, (FPDF_BITMAP bitmap), (bitmap)) \
    X(int, FPDFBitmap_GetStride, (FPDF_BITMAP bitmap), (bitmap)) \
    X(void*, FPDFBitmap_GetBuffer, (FPDF_BITMAP bitmap), (bitmap)) \
    X(void, FPDFBitmap_Destroy, (FPDF_BITMAP bitmap), (bitmap)) \
    X(void, FPDF_RenderPageBitmap, (FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate, int flags), (bitmap, page, start_x, start_y, size_x, size_y, rotate, flags)) \
    X(FPDF_BOOL, FPDF_ImportPages, (FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, FPDF_BYTESTRING pagerange, int index), (dest_doc, src_doc, pagerange, index)) \
    X(FPDF_XOBJECT, FPDF_NewXObjectFromPage, (FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, int src_page_index), (dest_doc, src_doc, src_page_index)) \
    X(void, FPDF_CloseXObject, (FPDF_XOBJECT xobject), (xobject)) \
    X(FPDF_PAGEOBJECT, FPDF_NewFormObjectFromXObject, (FPDF_XOBJECT xobject), (xobject)) \
    X(FPDF_BOOL, FPDF_SaveAsCopy, (FPDF_DOCUMENT document, FPDF_FILEWRITE* file_write, FPDF_DWORD flags), (document, file_write, flags))

namespace corvane {

struct PdfiumApi {
#define CORVANE_FPDF_POINTER(ret, name, params, args) ret(*name) params = nullptr;
    CORVANE_FPDF_FUNCTIONS(CORVANE_FPDF_POINTER)
#undef CORVANE_FPDF_POINTER
};

// The loaded library's entry points; opens it on the first call. Throws std::runtime_error
// naming what failed when the library or one of its entry points cannot be found.
const PdfiumApi& pdfium_api();

}  // namespace corvane

// Plain C++ functions (not the library's C symbols) under the library's own names, so callers
// read as if linked against it.
#define CORVANE_FPDF_FORWARD(ret, name, params, args) \
    inline ret name params { return corvane::pdfium_api().name args; }
CORVANE_FPDF_FUNCTIONS(CORVANE_FPDF_FORWARD)
#undef CORVANE_FPDF_FORWARD


// Values of the interface that the callers use by name.
inline constexpr int kFpdfPageObjText = 1;
inline constexpr int kFpdfPageObjPath = 2;
inline constexpr int kFpdfSegmentLineTo = 0;
inline constexpr int kFpdfSegmentBezierTo = 1;
inline constexpr int kFpdfSegmentMoveTo = 2;
inline constexpr int kFpdfBitmapBgra = 4;
inline constexpr int kFpdfBitmapBgraPremul = 5;
inline constexpr int kFpdfRenderAnnotations = 0x01;
inline constexpr int kFpdfRenderNoCatch = 0x100;
