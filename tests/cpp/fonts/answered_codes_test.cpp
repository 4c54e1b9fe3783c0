#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "fonts/answered_codes.h"

using namespace CorExtract;

TEST(AnsweredCodes, RecordedAnswersAreReadBackAsRecorded) {
    struct Case {
        int code;
        bool found;
        float value;
        bool kept;
    };
    const std::vector<Case> cases = {
        {0, true, 0.5f, true},      {255, true, 0.0f, true},  {256, false, 0.0f, true},
        {65535, true, -1.25f, true}, {777, true, 1e-30f, true}, {65536, true, 0.5f, false},
        {-1, true, 0.5f, false},     {1 << 30, false, 0.0f, false},
    };
    AnsweredCodes answers;
    for (const Case& c : cases) {
        bool found = true;
        float value = 42.0f;
        EXPECT_FALSE(answers.lookup(c.code, found, value)) << c.code;
        answers.record(c.code, c.found, c.value);
    }
    for (const Case& c : cases) {
        bool found = !c.found;
        float value = 42.0f;
        ASSERT_EQ(answers.lookup(c.code, found, value), c.kept) << c.code;
        if (!c.kept) continue;
        EXPECT_EQ(found, c.found) << c.code;
        // A width of zero is an answer, not "none"; "none" leaves the value alone.
        EXPECT_EQ(value, c.found ? c.value : 42.0f) << c.code;
    }
    bool found = false;
    float value = 0.0f;
    EXPECT_FALSE(answers.lookup(1, found, value));  // a neighbour of a recorded code is not recorded
}

// Readers on other threads see either nothing or the whole answer, never a torn or other one.
TEST(AnsweredCodesThreads, ReadersSeeNothingOrTheRecordedAnswer) {
    AnsweredCodes answers;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    auto expected = [](int code) { return static_cast<float>(code) * 0.25f + 0.125f; };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                for (int code = 0; code < 4096; code += 7) {
                    bool found = false;
                    float value = 0.0f;
                    if (!answers.lookup(code, found, value)) continue;
                    if (code % 3 == 0 ? found : (!found || value != expected(code))) ++wrong;
                }
            }
        });
    }
    for (int code = 0; code < 4096; ++code) answers.record(code, code % 3 != 0, expected(code));
    done = true;
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Threads measuring codes of one font without a lock record them at once, often in the same
// block: every answer recorded is kept, whichever thread first made its block.
TEST(AnsweredCodesThreads, ThreadsRecordingAtOnceKeepEveryAnswer) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 4; ++round) {
        AnsweredCodes answers;
        std::atomic<int> ready{0};
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                for (int code = t; code < AnsweredCodes::kCodes; code += kThreads)
                    answers.record(code, true, static_cast<float>(code));
            });
        }
        for (std::thread& w : writers) w.join();
        int lost = 0;
        for (int code = 0; code < AnsweredCodes::kCodes; ++code) {
            bool found = false;
            float value = -1.0f;
            if (!answers.lookup(code, found, value) || !found || value != static_cast<float>(code)) ++lost;
        }
        EXPECT_EQ(lost, 0) << "round " << round;
    }
}
