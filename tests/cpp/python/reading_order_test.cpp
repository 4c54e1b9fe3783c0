#include <gtest/gtest.h>

#include "python/reading_order.h"

using namespace CorExtract;

namespace {

// A block whose top-down box (on an unrotated 612 x 792 page) is left..right, top..bottom.
CorBlock block_at(float left, float top, float right, float bottom) {
    CorBlock b;
    b.bbox = Rect{left, 792.0f - bottom, right, 792.0f - top};
    return b;
}

PageMatrix upright() {
    PageGeometry g;
    g.media = g.crop = Rect{0, 0, 612, 792};
    return build_page_matrix(g);
}

std::vector<size_t> sorted_indexes(const std::vector<CorBlock>& blocks, const PageMatrix& m) {
    std::vector<std::pair<const CorBlock*, size_t>> seq;
    for (size_t i = 0; i < blocks.size(); ++i) seq.emplace_back(&blocks[i], i);
    sort_reading_order(m, seq);
    std::vector<size_t> out;
    for (const auto& p : seq) out.push_back(p.second);
    return out;
}

}  // namespace

TEST(ReadingOrder, BottomEdgeRoundedToEvenRows) {
    const PageMatrix m = upright();
    // Bottoms 99.1 and 100.9 share row 100: the left block comes first.
    CorBlock right = block_at(300, 90, 400, 99.1f), left = block_at(50, 80, 100, 100.9f);
    EXPECT_TRUE(reading_order_less(m, &left, &right));
    EXPECT_FALSE(reading_order_less(m, &right, &left));
    // Bottoms 100.9 and 101.1 fall in rows 100 and 102: height decides, not the left edge.
    CorBlock upper_right = block_at(300, 90, 400, 100.9f), lower_left = block_at(50, 90, 100, 101.1f);
    EXPECT_TRUE(reading_order_less(m, &upper_right, &lower_left));
    // An odd bottom such as 101 rounds up to 102.
    CorBlock odd = block_at(300, 90, 400, 101.0f), at102 = block_at(50, 90, 100, 102.4f);
    EXPECT_TRUE(reading_order_less(m, &at102, &odd));
}

TEST(ReadingOrder, StableSortKeepsPageOrderOfEquals) {
    const PageMatrix m = upright();
    std::vector<CorBlock> blocks = {block_at(50, 700, 100, 710), block_at(50, 100, 80, 110),
                                    block_at(50, 100, 90, 110.5f), block_at(20, 300, 90, 310)};
    CorBlock image = block_at(10, 290, 60, 310);
    image.type = kCorBlockImage;
    blocks.push_back(image);
    // Blocks 1 and 2 share row and left edge and keep their order; the image sorts like text.
    EXPECT_EQ(sorted_indexes(blocks, m), (std::vector<size_t>{1, 2, 4, 3, 0}));
}

TEST(ReadingOrder, RotatedPageOrdersByTheDisplayedPage) {
    PageGeometry g;
    g.media = g.crop = Rect{0, 0, 612, 792};
    g.rotate = 90;
    const PageMatrix m = build_page_matrix(g);
    // With /Rotate 90, user-space x runs down the displayed page: the block at small x is on top.
    CorBlock low_x, high_x;
    low_x.bbox = Rect{100, 700, 120, 750};
    high_x.bbox = Rect{400, 100, 420, 150};
    EXPECT_TRUE(reading_order_less(m, &low_x, &high_x));
    std::vector<const CorBlock*> seq = {&high_x, &low_x};
    sort_reading_order(m, seq);
    EXPECT_EQ(seq[0], &low_x);
}

TEST(ReadingOrder, OrderedBlocksWithoutSortKeepsPageOrder) {
    CorPage page;
    page.blocks = {block_at(0, 500, 10, 510), block_at(0, 10, 10, 20)};
    const PageMatrix m = upright();
    std::vector<const CorBlock*> plain = ordered_blocks(page, m, false);
    std::vector<const CorBlock*> sorted = ordered_blocks(page, m, true);
    EXPECT_EQ(plain, (std::vector<const CorBlock*>{&page.blocks[0], &page.blocks[1]}));
    EXPECT_EQ(sorted, (std::vector<const CorBlock*>{&page.blocks[1], &page.blocks[0]}));
}
