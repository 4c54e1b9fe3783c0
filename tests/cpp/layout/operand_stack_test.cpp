#include "layout/operand_stack.h"

#include <gtest/gtest.h>

#include <string>

namespace CorExtract {
namespace {

ContentToken& push_number(OperandStack& stack, double value) {
    ContentToken& t = stack.push();
    t.kind = kTokenNumber;
    t.number = value;
    return t;
}

// A long run of operands loses its oldest ones and keeps the rest in order.
TEST(OperandStack, DropOldestKeepsTheRestInOrder) {
    OperandStack stack;
    for (int i = 0; i < 10; ++i) push_number(stack, i);
    stack.drop_oldest(4);
    const Operands view = stack;
    ASSERT_EQ(view.size(), 6u);
    for (size_t i = 0; i < view.size(); ++i) EXPECT_EQ(view[i].number, static_cast<double>(i + 4));
    stack.pop();
    EXPECT_EQ(stack.back().number, 8.0);
    // The slots of dropped operands take new ones.
    push_number(stack, 42);
    push_number(stack, 43);
    EXPECT_EQ(stack.size(), 7u);
    EXPECT_EQ(stack.back().number, 43.0);
}

// After an operator, a slot keeps the storage of an everyday string or array for the next
// operand, and gives back what a hostile stream made huge; slots past the first few go.
TEST(OperandStack, ClearKeepsOnlyEverydayStorage) {
    struct Case {
        const char* what;
        size_t bytes;        // of a string operand
        size_t items;        // elements of an array operand, each with a 16-byte string
        size_t item_bytes;   // then one element with a string of this size
        bool kept;
    } cases[] = {
        {"a short string", 100, 0, 0, true},
        {"a string of 4 KiB", 4096, 0, 0, true},
        {"a string of 1 MiB", 1 << 20, 0, 0, false},
        {"a TJ array", 0, 40, 0, true},
        {"an array of 10,000 elements", 0, 10000, 0, false},
        {"an array with one huge string", 0, 3, 1 << 20, false},
    };
    for (const Case& c : cases) {
        OperandStack stack;
        ContentToken& t = stack.push();
        t.kind = c.items || c.item_bytes ? kTokenArray : kTokenString;
        t.bytes.assign(c.bytes, 'x');
        for (size_t i = 0; i < c.items; ++i) t.items.emplace_back().bytes.assign(16, 'y');
        if (c.item_bytes) t.items.emplace_back().bytes.assign(c.item_bytes, 'z');
        stack.clear();
        EXPECT_TRUE(stack.empty()) << c.what;
        const ContentToken& again = stack.push();
        const bool kept = again.bytes.capacity() > 0 || again.items.capacity() > 0;
        EXPECT_EQ(kept, c.kept) << c.what;
    }
    // A run of 100 string operands keeps storage in its first slots only.
    OperandStack stack;
    for (int i = 0; i < 100; ++i) {
        ContentToken& t = stack.push();
        t.kind = kTokenString;
        t.bytes.assign(64, 'x');
    }
    stack.clear();
    size_t with_storage = 0;
    for (int i = 0; i < 100; ++i) with_storage += stack.push().bytes.capacity() > 0;
    EXPECT_GT(with_storage, 0u);
    EXPECT_LE(with_storage, 16u);
}

}  // namespace
}  // namespace CorExtract
