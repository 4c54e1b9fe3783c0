// The one translation unit that compiles the stb_image decoder for the whole library.
// Decoding never reads files here, so the stdio entry points are left out; image data comes from
// PDF files, so only the formats the library decodes (JPEG, and PNG for checking what it wrote)
// are compiled in, keeping the other decoders out of reach of hostile streams.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_FAILURE_USERMSG
// The decoder's memory starts zeroed: a damaged JPEG (one that names a quantisation table it never
// defines) is decoded from state the decoder never wrote, and its pixels were made of whatever
// bytes earlier allocations had left there, other documents' included, different at each call.
// Large blocks come from the kernel zeroed anyway.
#include <cstdlib>
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(p, size) std::realloc(p, size)
#define STBI_FREE(p) std::free(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
