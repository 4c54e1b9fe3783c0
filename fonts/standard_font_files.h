// Substitute font files for fonts without an embedded program (above all the standard 14): the
// ordered list of paths to try. Nothing here opens or tests a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace CorExtract {

// Candidates for a base font name, in the order to try them: the URW CFF file of the family under
// "resources/fonts/urw/" in the working directory and five parents, then under the module's
// resource directory (when set), then the Windows fonts directory.
std::vector<std::string> standard_font_file_candidates(const char* base_name, size_t length);

// The directory that holds the installed module's "resources/fonts/urw/"; empty turns it off.
// It starts as the directory of the binary this code is linked into (the extension module when
// installed), and the Python module may set it at import, so an installed module finds its
// substitutes from any working directory.
void set_module_resource_dir(const std::string& dir);
std::string module_resource_dir();

void add_urw_font_candidates(std::vector<std::string>& out, const std::string& file_name);
void add_urw_style_candidates(bool bold, bool italic, std::vector<std::string>& out, const char* regular,
                              const char* italic_name, const char* bold_name, const char* bold_italic_name);
void add_font_candidate(std::vector<std::string>& out, const std::string& dir, const std::string& file_name);

}  // namespace CorExtract
