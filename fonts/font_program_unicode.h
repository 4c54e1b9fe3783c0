// What a font program itself tells about the text of its glyphs (charmaps and glyph names),
// learnt once per distinct program and base name and kept for the life of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace CorExtract {

struct CachedFreetypeData {
    std::shared_ptr<std::unordered_map<uint32_t, int>> gid_to_unicode;
    std::shared_ptr<std::unordered_map<std::string, uint32_t>> name_to_gid;
    bool is_substitute = false;  // the face came from a substitute font file, not from the PDF
};

std::unordered_map<uint64_t, std::shared_ptr<CachedFreetypeData>>& freetype_data_cache();
std::shared_mutex& freetype_data_cache_lock();

// FNV-1a 64 of the program bytes, XORed with that of the base name when it is not empty.
uint64_t freetype_data_cache_key(const std::vector<uint8_t>& program, const std::string& base_name);

}  // namespace CorExtract
