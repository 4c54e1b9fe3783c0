// The part of PDFium's public C interface that corvane_core calls, declared here so the build
// needs nothing but libpdfium.so. Every declaration follows the library's C ABI exactly: handle
// types are opaque struct pointers, FPDF_BOOL is int, FPDF_DWORD is unsigned long.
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

// Library
void FPDF_InitLibrary();
void FPDF_DestroyLibrary();
unsigned long FPDF_GetLastError();

// Documents
FPDF_DOCUMENT FPDF_CreateNewDocument();
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password);
FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data_buf, int size, FPDF_BYTESTRING password);
FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_BOOL FPDF_GetPageSizeByIndexF(FPDF_DOCUMENT document, int page_index, FS_SIZEF* size);
void FPDF_CloseDocument(FPDF_DOCUMENT document);

// Pages
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
float FPDF_GetPageWidthF(FPDF_PAGE page);
float FPDF_GetPageHeightF(FPDF_PAGE page);
void FPDF_ClosePage(FPDF_PAGE page);

// Page objects
int FPDFPage_CountObjects(FPDF_PAGE page);
FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index);
int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object);
FPDF_BOOL FPDFPage_RemoveObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
void FPDFPageObj_Destroy(FPDF_PAGEOBJECT page_object);
void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document);
FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE* pages, int count, FPDF_PAGEOBJECT image_object,
                                 FPDF_BITMAP bitmap);
void FPDFPageObj_Transform(FPDF_PAGEOBJECT page_object, double a, double b, double c, double d,
                           double e, double f);
FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page);

// Paths and their graphics state
FPDF_BOOL FPDFPageObj_GetBounds(FPDF_PAGEOBJECT page_object, float* left, float* bottom,
                                float* right, float* top);
int FPDFPath_CountSegments(FPDF_PAGEOBJECT path);
FPDF_PATHSEGMENT FPDFPath_GetPathSegment(FPDF_PAGEOBJECT path, int index);
FPDF_BOOL FPDFPathSegment_GetPoint(FPDF_PATHSEGMENT segment, float* x, float* y);
int FPDFPathSegment_GetType(FPDF_PATHSEGMENT segment);
FPDF_BOOL FPDFPathSegment_GetClose(FPDF_PATHSEGMENT segment);
FPDF_BOOL FPDFPageObj_GetMatrix(FPDF_PAGEOBJECT page_object, FS_MATRIX* matrix);
FPDF_BOOL FPDFPath_GetDrawMode(FPDF_PAGEOBJECT path, int* fillmode, FPDF_BOOL* stroke);
FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT page_object, unsigned int* r, unsigned int* g,
                                   unsigned int* b, unsigned int* a);
FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int* r, unsigned int* g,
                                     unsigned int* b, unsigned int* a);
FPDF_BOOL FPDFPageObj_GetStrokeWidth(FPDF_PAGEOBJECT page_object, float* width);
int FPDFPageObj_GetLineCap(FPDF_PAGEOBJECT page_object);
int FPDFPageObj_GetLineJoin(FPDF_PAGEOBJECT page_object);
FPDF_BOOL FPDFPageObj_GetDashPhase(FPDF_PAGEOBJECT page_object, float* phase);
int FPDFPageObj_GetDashCount(FPDF_PAGEOBJECT page_object);
FPDF_BOOL FPDFPageObj_GetDashArray(FPDF_PAGEOBJECT page_object, float* dash_array,
                                   size_t dash_count);

// Bitmaps and rendering
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
// Newer library versions report success; older ones return nothing, so the result is never read.
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                              FPDF_DWORD color);
int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap);
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                           int size_x, int size_y, int rotate, int flags);

// Page import, page-to-form conversion and saving
FPDF_BOOL FPDF_ImportPages(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc,
                           FPDF_BYTESTRING pagerange, int index);
FPDF_XOBJECT FPDF_NewXObjectFromPage(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc,
                                     int src_page_index);
void FPDF_CloseXObject(FPDF_XOBJECT xobject);
FPDF_PAGEOBJECT FPDF_NewFormObjectFromXObject(FPDF_XOBJECT xobject);
FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE* file_write, FPDF_DWORD flags);

}  // extern "C"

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
