// The characters of a document's first pages with their boxes, and the first way in which another
// document reads them otherwise: for the harnesses that hold an edited or rewritten file to
// reading as its input did.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document/cor_pdf_document.h"
#include "layout/page_matrix.h"
#include "python/page_build.h"

namespace fuzz {

constexpr int kPagesCompared = 3;

struct PlacedChar {
    int32_t cp;
    CorExtract::Rect box;
};

inline bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline bool same(const PlacedChar& a, const PlacedChar& b) {
    return a.cp == b.cp && same(a.box.x0, b.box.x0) && same(a.box.y0, b.box.y0) && same(a.box.x1, b.box.x1) &&
           same(a.box.y1, b.box.y1);
}

inline std::vector<PlacedChar> placed_chars(const CorExtract::BuiltPage& built) {
    std::vector<PlacedChar> out;
    for (const CorExtract::CorBlock& block : built.page.blocks)
        for (const CorExtract::CorLine& line : block.lines)
            for (const CorExtract::CorChar& c : line.chars) out.push_back({c.cp, CorExtract::quad_bbox(c.quad)});
    return out;
}

// The characters of the first kPagesCompared pages; throws what building a page throws.
inline std::vector<std::vector<PlacedChar>> first_pages(const std::shared_ptr<CorExtract::CorPdfDocument>& doc) {
    std::vector<std::vector<PlacedChar>> out;
    for (int p = 0; p < doc->count_pages() && p < kPagesCompared; ++p)
        out.push_back(placed_chars(CorExtract::build_page(doc, p)));
    return out;
}

// Ends the run: "the <output> reads otherwise: <why>".
[[noreturn]] inline void abort_reading(const char* output, const std::string& why) {
    std::fprintf(stderr, "the %s reads otherwise: %s\n", output, why.c_str());
    std::abort();
}

// The input as a document with a page tree (not encrypted) whose first pages build, with their
// characters in `before`; null for any other input, which has nothing to compare against.
inline std::shared_ptr<CorExtract::CorPdfDocument> comparable_input(const uint8_t* data, size_t size,
                                                                    std::vector<std::vector<PlacedChar>>& before) {
    auto doc = CorExtract::CorPdfDocument::open_from_memory(std::vector<uint8_t>(data, data + size));
    if (!doc || doc->encrypted || doc->page_ids.empty()) return nullptr;
    try {
        before = first_pages(doc);
    } catch (const std::exception&) {
        return nullptr;
    }
    return doc;
}

// Whether `after` holds every character of `was`, in its place, and `added` more.
inline bool holds_with_added(std::vector<PlacedChar> was, std::vector<PlacedChar> after, size_t added) {
    if (after.size() != was.size() + added) return false;
    // A total order, NaN after every number (compared as they are, NaNs would leave the order,
    // and the matching below, undefined).
    auto key = [](const PlacedChar& c) {
        auto part = [](float v) { return std::pair(std::isnan(v), std::isnan(v) ? 0.0f : v); };
        return std::tuple(c.cp, part(c.box.x0), part(c.box.y0), part(c.box.x1), part(c.box.y1));
    };
    auto order = [&](const PlacedChar& a, const PlacedChar& b) { return key(a) < key(b); };
    std::sort(was.begin(), was.end(), order);
    std::sort(after.begin(), after.end(), order);
    size_t k = 0;
    for (const PlacedChar& c : after)
        if (k < was.size() && same(c, was[k])) ++k;
    return k == was.size();
}

// How `bytes` read otherwise than a document of `pages` pages whose first pages read `before`,
// the first page holding `added_on_first` characters more (what an edit put there); empty when
// they read the same.
inline std::string reads_otherwise(const std::vector<uint8_t>& bytes, int pages,
                                   const std::vector<std::vector<PlacedChar>>& before, size_t added_on_first = 0) {
    auto out = CorExtract::CorPdfDocument::open_from_memory(bytes);
    if (out->count_pages() != pages)
        return std::to_string(out->count_pages()) + " pages, the input " + std::to_string(pages);
    for (size_t p = 0; p < before.size(); ++p) {
        std::vector<PlacedChar> after;
        try {
            after = placed_chars(CorExtract::build_page(out, static_cast<int>(p)));
        } catch (const std::exception& e) {
            return "page " + std::to_string(p) + " cannot be built: " + e.what();
        }
        const std::vector<PlacedChar>& was = before[p];
        if (p == 0 && added_on_first > 0) {
            if (!holds_with_added(was, after, added_on_first))
                return "page 0 has " + std::to_string(after.size()) + " characters, not the input's " +
                       std::to_string(was.size()) + " in their places and " + std::to_string(added_on_first) + " more";
            continue;
        }
        if (after.size() != was.size())
            return "page " + std::to_string(p) + " has " + std::to_string(after.size()) + " characters, the input's " +
                   std::to_string(was.size());
        for (size_t i = 0; i < was.size(); ++i)
            if (!same(after[i], was[i]))
                return "page " + std::to_string(p) + ", character " + std::to_string(i) + " (U+" +
                       std::to_string(was[i].cp) + ") is read elsewhere or as another";
    }
    return {};
}

}  // namespace fuzz
