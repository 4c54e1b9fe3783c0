#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../document/pdf_fixture.h"
#include "document/kept_workers.h"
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

TEST(PagePoolConcurrency, BiggestFirstOrder) {
    struct Case {
        std::vector<size_t> costs;
        std::vector<int> order;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {}},
             {{5}, {0}},
             {{1, 3, 2}, {1, 2, 0}},
             {{2, 2, 1, 2, 0, 9}, {5, 0, 1, 3, 2, 4}},  // equal costs keep their page order
         })
        EXPECT_EQ(biggest_first(c.costs), c.order);
}

// The costs only order the pages: every slot holds its own page's result, and the error raised
// is still the lowest failing page's, also when the cost of a page cannot be measured.
// With costs ordering the pages or readiness putting some off, pages 9 and 3 fail: the error
// raised is page 3's, whichever worker met which first.
void expect_lowest_failing_page_raised(int threads, const std::function<size_t(int)>& cost,
                                       const std::function<bool(int)>& ready) {
    try {
        run_page_pool(
            23, threads,
            [](int i) -> std::string {
                if (i == 9 || i == 3) throw std::runtime_error("page " + std::to_string(i));
                return "";
            },
            cost, ready);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "page 3") << threads;
    }
}

TEST(PagePoolConcurrency, CostsOrderPagesButChangeNoResult) {
    for (int threads : {1, 2, 3, 8}) {
        std::atomic<int> calls{0};
        auto cost = [](int i) -> size_t {
            if (i == 4) throw std::runtime_error("no cost");
            return static_cast<size_t>((i * 7) % 11);
        };
        std::vector<std::string> slots = run_page_pool(
            23, threads,
            [&](int i) {
                ++calls;
                return std::to_string(i * i);
            },
            cost);
        ASSERT_EQ(slots.size(), 23u);
        EXPECT_EQ(calls.load(), 23);
        for (int i = 0; i < 23; ++i) EXPECT_EQ(slots[i], std::to_string(i * i)) << threads;
        expect_lowest_failing_page_raised(threads, cost, {});
    }
}

// A call that no kept thread joins (every core held by another caller) reads its pages alone, in
// page order: it neither measures their costs nor asks whether they are ready.
TEST(PagePoolConcurrency, CallerAloneNeitherOrdersNorPutsOffPages) {
    set_kept_worker_limit(0);
    std::atomic<int> costs{0}, asks{0};
    std::vector<int> taken;  // by the calling thread only
    const std::vector<std::string> slots = run_page_pool(
        12, 8,
        [&](int i) {
            taken.push_back(i);
            return std::to_string(i);
        },
        [&](int i) {
            ++costs;
            return static_cast<size_t>(i);
        },
        [&](int) {
            ++asks;
            return false;
        });
    set_kept_worker_limit(7);
    EXPECT_EQ(costs.load(), 0);
    EXPECT_EQ(asks.load(), 0);
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(slots[i], std::to_string(i));
}

// Two workers: one measures the costs while the other starts in page order. Measuring page 0's
// cost waits until page 0 has started, so the pages are not held back for the order; the worker
// on page 0 holds it until every other page is done, so the measuring worker takes all the rest
// alone, in the order the costs give.
TEST(PagePoolConcurrency, PagesStartBeforeTheOrderAndAreThenTakenBiggestFirst) {
    const std::vector<size_t> costs = {3, 50, 1, 8, 8, 0, 20, 5};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> taken;
    bool first_started = false;
    bool timed_out = false;
    run_page_pool(
        static_cast<int>(costs.size()), 2,
        [&](int i) {
            std::unique_lock<std::mutex> lock(mutex);
            if (i == 0) {
                first_started = true;
                changed.notify_all();
                timed_out |= !changed.wait_for(lock, std::chrono::seconds(20),
                                               [&] { return taken.size() == costs.size() - 1; });
            } else {
                taken.push_back(i);
                changed.notify_all();
            }
            return std::string();
        },
        [&](int i) {
            if (i == 0) {
                std::unique_lock<std::mutex> lock(mutex);
                timed_out |= !changed.wait_for(lock, std::chrono::seconds(20), [&] { return first_started; });
            }
            return costs[i];
        });
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(taken, (std::vector<int>{1, 6, 3, 4, 7, 2, 5}));
}

// Pages that are not ready are put off, not lost: each page runs once into its own slot, and the
// error raised is still the lowest failing page's, also when readiness cannot be told.
TEST(PagePoolConcurrency, PagesPutOffRunOnceIntoTheirSlots) {
    for (int threads : {1, 2, 3, 8}) {
        std::vector<std::atomic<int>> calls(23);
        auto ready = [](int i) {
            if (i == 4) throw std::runtime_error("no answer");
            return i % 3 != 0;
        };
        std::vector<std::string> slots = run_page_pool(
            23, threads,
            [&](int i) {
                ++calls[i];
                return std::to_string(i * i);
            },
            {}, ready);
        for (int i = 0; i < 23; ++i) {
            EXPECT_EQ(calls[i].load(), 1) << threads << " " << i;
            EXPECT_EQ(slots[i], std::to_string(i * i));
        }
        expect_lowest_failing_page_raised(threads, {}, ready);
    }
}

// Two workers: the one that takes page 0 holds it until every other page is done, so the other
// worker takes the rest alone. Page 1 is not ready when first taken: when it never becomes ready
// it runs after the pages that are; when it is ready on the next ask it runs before the next page.
TEST(PagePoolConcurrency, PagePutOffRunsOnceReadyOrAfterThePagesThatAre) {
    struct Case {
        int ready_from_ask;  // page 1 is ready from this ask on (0: never)
        std::vector<int> taken;
    };
    for (const Case& c : std::vector<Case>{{0, {2, 3, 4, 1}}, {2, {1, 2, 3, 4}}}) {
        std::mutex mutex;
        std::condition_variable others_done;
        std::vector<int> taken;
        bool timed_out = false;
        std::atomic<int> asks{0};
        run_page_pool(
            5, 2,
            [&](int i) {
                std::unique_lock<std::mutex> lock(mutex);
                if (i == 0) {
                    timed_out =
                        !others_done.wait_for(lock, std::chrono::seconds(20), [&] { return taken.size() == 4; });
                } else {
                    taken.push_back(i);
                    others_done.notify_all();
                }
                return std::string();
            },
            {},
            [&](int i) {
                if (i != 1) return true;
                const int ask = ++asks;
                return c.ready_from_ask > 0 && ask >= c.ready_from_ask;
            });
        EXPECT_FALSE(timed_out);
        EXPECT_EQ(taken, c.taken) << c.ready_from_ask;
    }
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
        json += page_json_text(build_page(doc, i), i, false, false);
        json_sorted_chars += page_json_text(build_page(doc, i), i, true, true);
    }
    json += ']';
    json_sorted_chars += ']';
    EXPECT_NE(text.find("Hello\nWorld\f\fLow\nHigh\fHello"), std::string::npos) << text;

    // Fresh documents too, so that the workers fill the caches concurrently.
    for (int round = 0; round < 3; ++round) {
        auto fresh = open_text(classic_pdf(objs));
        EXPECT_EQ(all_pages_text(fresh).str(), text);
        EXPECT_EQ(all_pages_json(fresh, false, false).str(), json);
        EXPECT_EQ(all_pages_json(fresh, true, true).str(), json_sorted_chars);
    }
    auto none = open_text("no pages");
    EXPECT_EQ(all_pages_text(none).str(), "");
    EXPECT_EQ(all_pages_json(none, false, false).str(), "[]");
}

TEST(PagePoolConcurrency, PagesSharingFontsFormsAndImagesMatchSequentialPages) {
    // Sixteen pages over four fonts, a form with a font of its own and an image: the workers
    // build fonts, forms, images and decoded streams that other workers want at the same time.
    using corvane_test::stream_body;
    std::map<int, std::string> objs;
    const int pages = 16;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(100 + 2 * i) + " 0 R ";
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    objs[50] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    objs[51] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
    objs[52] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>";
    objs[53] = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
    objs[60] = stream_body("BT /F9 10 Tf 20 40 Td (Form text) Tj ET q 20 0 0 20 60 60 cm /Im Do Q",
                           "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                           "/Resources << /Font << /F9 52 0 R >> /XObject << /Im 61 0 R >> >>");
    objs[61] = stream_body(std::string("\x10\x80\xF0\x40", 4),
                           "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8");
    for (int i = 0; i < pages; ++i) {
        const int page = 100 + 2 * i;
        // Even pages share one resource dictionary text; odd pages each name their own fonts.
        const std::string second = i % 2 == 0 ? "51" : std::to_string(51 + i % 3);
        objs[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                     " 0 R /Resources << /Font << /F1 50 0 R /F2 " + second +
                     " 0 R >> /XObject << /Fm 60 0 R /Im 61 0 R >> >> >>";
        objs[page + 1] = stream_body("BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i) + ") Tj /F2 11 Tf 0 -20 Td (abc) Tj ET " +
                                     "q 1 0 0 1 100 300 cm /Fm Do Q q 50 0 0 50 300 500 cm /Im Do Q");
    }
    const std::string pdf = classic_pdf(objs);
    auto sequential = open_text(pdf);
    ASSERT_EQ(sequential->count_pages(), pages);
    std::string text, json = "[";
    for (int i = 0; i < pages; ++i) {
        if (i > 0) text += '\f', json += ',';
        text += page_plain_text(sequential, i, false);
        json += page_json_text(build_page(sequential, i, ImagePixels::Attach), i, true, false);
    }
    json += ']';
    EXPECT_NE(text.find("Form text"), std::string::npos) << text;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(all_pages_text(open_text(pdf)).str(), text);
        EXPECT_EQ(all_pages_json(open_text(pdf), true, false).str(), json);
    }
}
