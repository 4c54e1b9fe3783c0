// How long the phases of one edit call took, for a caller that wants to report them. The edit
// itself prints nothing: its output may be the bytes a caller writes to standard output.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace Corvane {

struct EditTimings {
    using Clock = std::chrono::steady_clock;

    // Phase names with seconds, in the order the phases ran.
    std::vector<std::pair<std::string, double>> phases;

    // Closes the phase that began at `since` (now becomes the next phase's start).
    void mark(const char* name, Clock::time_point& since) {
        const Clock::time_point now = Clock::now();
        phases.emplace_back(name, std::chrono::duration<double>(now - since).count());
        since = now;
    }
};

}  // namespace Corvane
