// The one translation unit that compiles the stb_image decoder for the whole library.
// Decoding never reads files here, so the stdio entry points are left out; image data comes from
// PDF files, so only the formats the library decodes (JPEG, and PNG for checking what it wrote)
// are compiled in, keeping the other decoders out of reach of hostile streams.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
