// Helpers of the shaping tests: installed system fonts, a scratch directory, and slots with a
// chosen family and coverage placed straight into the process-wide grid.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "editing/insert_text/font_cache.h"
#include "editing/insert_text/font_family.h"

namespace shaping_test {

namespace fs = std::filesystem;

inline const std::string kNimbusSans = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
inline const std::string kNimbusSansBold = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf";
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline bool have(const std::string& path) { return fs::exists(path); }

#define SKIP_WITHOUT_FONT(path) \
    if (!shaping_test::have(path)) GTEST_SKIP() << "font not installed: " << (path)

class ScratchDir {
  public:
    ScratchDir() {
        static std::atomic<int> counter{0};
        path_ = fs::temp_directory_path() /
                ("corvane_shaping_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    void link(const std::string& target, const std::string& name) const { fs::create_symlink(target, path_ / name); }

  private:
    fs::path path_;
};

// A slot without a face: family key and covered code points only, for font-choice tests.
inline Corvane::FontSlot& add_fake_slot(int bold, int italic, const std::string& family,
                                         std::initializer_list<uint32_t> covered) {
    Corvane::FontSlot slot;
    slot.family = Corvane::normalize_font_family(family);
    slot.is_bold = bold != 0;
    slot.is_italic = italic != 0;
    slot.coverage.assign(Corvane::kCoverageSize, false);
    for (uint32_t cp : covered) slot.coverage[cp] = true;
    auto& cell = Corvane::font_slot_grid[bold][italic];
    // Tests keep references to the slots they add: the cell must not reallocate under them.
    if (cell.size() == cell.capacity()) ADD_FAILURE() << "add_fake_slot: more slots than FontCacheTest reserves";
    Corvane::coverage_grid[bold][italic].push_back(slot.coverage);
    cell.push_back(std::move(slot));
    return cell.back();
}

// Every test starts and ends with an empty font cache.
class FontCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Corvane::clear_font_cache();
        for (auto& row : Corvane::font_slot_grid)
            for (auto& cell : row) cell.reserve(kReservedSlotsPerCell);
    }
    static constexpr size_t kReservedSlotsPerCell = 32;
    void TearDown() override { Corvane::clear_font_cache(); }
};

}  // namespace shaping_test
