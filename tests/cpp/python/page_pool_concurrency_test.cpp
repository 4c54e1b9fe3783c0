#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "../document/pdf_fixture.h"
#include "python/all_pages.h"
#include "python/page_json.h"
#include "python/page_worker_pool.h"
#include "python/plain_text.h"

using namespace CorExtract;
using corvane_test::classic_pdf;
using corvane_test::open_text;
using corvane_test::simple_pages;

TEST(PagePoolConcurrency, PoolSize) {
    EXPECT_EQ(page_pool_size(0, 10), 4);
    EXPECT_EQ(page_pool_size(0, 2), 2);
    EXPECT_EQ(page_pool_size(16, 3), 3);
    EXPECT_EQ(page_pool_size(8, 100), 8);
    EXPECT_EQ(page_pool_size(8, 0), 0);
}

#if defined(__linux__)
#include <sched.h>

// A process pinned to one core (taskset, a container's cpuset) gets one worker, not one per
// core of the machine.
TEST(PagePoolConcurrency, UsableCoresFollowTheAffinity) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int allowed = CPU_COUNT(&saved);
    EXPECT_EQ(usable_cores(), static_cast<unsigned>(allowed));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usable_cores(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}
#endif

TEST(PagePoolConcurrency, EverySlotOnceWhateverTheThreadCount) {
    for (int threads : {1, 2, 3, 8, 64}) {
        std::atomic<int> calls{0};
        std::vector<std::string> slots = run_page_pool(37, threads, [&](int i) {
            ++calls;
            return std::to_string(i * i);
        });
        ASSERT_EQ(slots.size(), 37u);
        EXPECT_EQ(calls.load(), 37);
        for (int i = 0; i < 37; ++i) EXPECT_EQ(slots[i], std::to_string(i * i));
    }
    EXPECT_TRUE(run_page_pool(0, [](int) { return std::string("x"); }).empty());
}

TEST(PagePoolConcurrency, WorkerErrorIsRaisedAfterTheJoinForTheLowestPage) {
    std::atomic<int> calls{0};
    try {
        run_page_pool(20, 4, [&](int i) -> std::string {
            ++calls;
            if (i == 7 || i == 13) throw std::runtime_error("page " + std::to_string(i));
            return "";
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "page 7");
    }
    EXPECT_EQ(calls.load(), 20);
}

TEST(PagePoolConcurrency, AllPagesMatchSequentialPages) {
    std::map<int, std::string> objs = simple_pages(9, "BT /F1 12 Tf 72 720 Td (Hello) Tj 0 -20 Td (World) Tj ET");
    objs[6] = corvane_test::stream_body("");  // page 1 is empty
    objs[8] = corvane_test::stream_body("BT /F1 9 Tf 300 100 Td (Low) Tj ET BT /F1 9 Tf 20 700 Td (High) Tj ET");
    auto doc = open_text(classic_pdf(objs));
    ASSERT_EQ(doc->count_pages(), 9);

    std::string text;
    std::string json = "[";
    std::string json_sorted_chars = "[";
    for (int i = 0; i < 9; ++i) {
        if (i > 0) text += '\f', json += ',', json_sorted_chars += ',';
        text += page_plain_text(doc, i, false);
        json += json_text(page_to_json(build_page(doc, i), i, false, false));
        json_sorted_chars += json_text(page_to_json(build_page(doc, i), i, true, true));
    }
    json += ']';
    json_sorted_chars += ']';
    EXPECT_NE(text.find("Hello\nWorld\f\fLow\nHigh\fHello"), std::string::npos) << text;

    // Fresh documents too, so that the workers fill the caches concurrently.
    for (int round = 0; round < 3; ++round) {
        auto fresh = open_text(classic_pdf(objs));
        EXPECT_EQ(all_pages_text(fresh), text);
        EXPECT_EQ(all_pages_json(fresh, false, false), json);
        EXPECT_EQ(all_pages_json(fresh, true, true), json_sorted_chars);
    }
    auto none = open_text("no pages");
    EXPECT_EQ(all_pages_text(none), "");
    EXPECT_EQ(all_pages_json(none, false, false), "[]");
}
