// Bidi embedding levels for a text of code points, by the Unicode Bidirectional Algorithm in
// its form without isolates: explicit embeddings and overrides (isolate initiators open
// embeddings, PDI closes nothing), weak and neutral types by state machines, bracket pairs,
// implicit levels. Trailing whitespace (L1) keeps its resolved level.
// The text is handed back as runs of one level and one script, in logical order.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque; callers pass null.
struct cv_context_s;

// In: 0 left-to-right, 1 right-to-left, anything else asks for detection. Out: 0 or 1.
typedef int cv_bidi_direction;

// Keep the classes S and WS instead of treating them as neutrals.
#define CV_BIDI_FLAG_KEEP_SEPARATORS 1

typedef void(cv_bidi_fragment_fn)(const uint32_t* run, size_t length, int level, int script, void* arg);

// Internal class numbering, the columns of the state tables.
enum {
    CV_BIDI_ON, CV_BIDI_L, CV_BIDI_R, CV_BIDI_AN, CV_BIDI_EN, CV_BIDI_AL, CV_BIDI_NSM,
    CV_BIDI_CS, CV_BIDI_ES, CV_BIDI_ET, CV_BIDI_BN, CV_BIDI_S, CV_BIDI_WS, CV_BIDI_B,
    CV_BIDI_RLO, CV_BIDI_RLE, CV_BIDI_LRO, CV_BIDI_LRE, CV_BIDI_PDF,
};

#define CV_BIDI_MAX_LEVEL 125

extern "C" {

void cv_bidi_fragment_text(cv_context_s* ctx, const uint32_t* text, size_t length, cv_bidi_direction* direction,
                           cv_bidi_fragment_fn* callback, void* arg, int flags);

// Length of the first paragraph (through its B, whose class becomes BN).
size_t cv_bidi_resolve_paragraphs(uint8_t* classes, size_t length);
// Rules X1-X9 from one embedding level; returns the number of codes consumed.
size_t cv_bidi_resolve_explicit(int level, int override_class, uint8_t* classes, int* levels, size_t length,
                                int nesting);
// Rules W1-W7.
void cv_bidi_resolve_weak(cv_context_s* ctx, int base_level, uint8_t* classes, int* levels, size_t length);
// Rule N0: bracket pairs of each level run take the direction of what they enclose (or of
// what precedes them when only the opposite direction is enclosed). text is the paragraph's.
void cv_bidi_resolve_brackets(int base_level, const uint32_t* text, uint8_t* classes, const int* levels,
                              size_t length);
// Rules N1-N2.
void cv_bidi_resolve_neutrals(int base_level, uint8_t* classes, const int* levels, size_t length);
// Rules I1-I2.
void cv_bidi_resolve_implicit(const uint8_t* classes, int* levels, size_t length);
// Rule L1 over original classes; not applied by cv_bidi_fragment_text.
void cv_bidi_resolve_whitespace(int base_level, const uint8_t* classes, int* levels, size_t length);
// Cuts one level run where the script changes and reports each piece.
void split_run_by_script(const uint32_t* run, size_t length, int level, void* arg, cv_bidi_fragment_fn* callback);

}  // extern "C"
