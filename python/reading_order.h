// Reading order of the blocks of a page: top to bottom by the block's bottom edge rounded to an
// even number in the displayed page, then left to right; ties keep page order.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "layout/cor_page.h"
#include "layout/page_matrix.h"

namespace CorExtract {

// True when block a comes before block b; m is the page's matrix.
bool reading_order_less(const PageMatrix& m, const CorBlock* a, const CorBlock* b);

// Stable sort of block pointers (or of block pointers paired with their page-order index) into
// reading order.
void sort_reading_order(const PageMatrix& m, std::vector<const CorBlock*>& blocks);
void sort_reading_order(const PageMatrix& m, std::vector<std::pair<const CorBlock*, size_t>>& blocks);

// The blocks of `page` in page order, sorted into reading order when `sort` is true.
std::vector<const CorBlock*> ordered_blocks(const CorPage& page, const PageMatrix& m, bool sort);

}  // namespace CorExtract
