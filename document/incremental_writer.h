// The output of every incremental save: the input bytes unchanged (plus one LF when they end in
// neither LF nor CR), the appended objects, one classic cross-reference section over them and a
// trailer chained by /Prev to the input's last cross-reference section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

class CorPdfDocument;

class IncrementalWriter {
public:
    // Finds the input's last usable "startxref" value and copies the input into the output; the
    // input's objects whose cross-reference offsets are wrong get entries where they stand.
    // False when the document cannot take an update: no input, encrypted (new objects would be
    // written unencrypted), no usable "startxref", or no root number. The caller has already
    // repeated the root lookup of opening when the root was unknown.
    bool begin(CorPdfDocument& doc, size_t extra_capacity);

    uint64_t prev_offset() const { return prev_offset_; }
    // Bytes in front of the "%PDF-" header that the input's offsets leave out (0 for almost every
    // file); the offsets written into the update leave them out too.
    uint64_t offset_base() const { return base_; }
    int root() const { return root_; }
    size_t entry_count() const { return entries_.size(); }

    // Records an entry for an object whose text starts at the current end of the output. The
    // generation goes into the entry so that standard readers find an object written under a
    // non-zero generation; one outside 0..65535 cannot be written and fails the save.
    void mark(int num, int gen);
    void append(std::string_view bytes);
    void append(const std::vector<uint8_t>& bytes);
    // Appends LF unless the output ends in LF (or, with or_cr, in CR) after `since`.
    void end_line_after(size_t since, bool or_cr);
    size_t size() const { return out_.size(); }

    // Appends the cross-reference section and the trailer (/Size, /Root, /Prev, then `carried`)
    // and hands back the whole file; empty when no entry was recorded or an entry was unusable.
    std::vector<uint8_t> finish(long long size, int root_gen, const std::string& carried);

private:
    // Records the input objects to write again (copies_); see the definition.
    void copy_objects_around_repaired(CorPdfDocument& doc);

    struct Entry {
        int num;
        int gen;
        uint64_t offset;
    };
    std::vector<uint8_t> out_;
    std::vector<Entry> entries_;
    std::vector<Entry> repaired_;  // input objects placed anew, unless an entry replaces them
    // Input objects written again as they stand, unless an entry replaces them: those whose value
    // as read holds the header of an object placed anew.
    struct Copy {
        int num;
        int gen;
        size_t from, to;  // of the input: the header through the object's end as read
    };
    std::vector<Copy> copies_;
    uint64_t prev_offset_ = 0;
    uint64_t base_ = 0;
    int root_ = 0;
    bool bad_entry_ = false;
};

// The /ID and /Info entries of the trailer of the cross-reference section at prev_offset, as
// text to append to a new trailer (" /ID [...]", " /Info n g R"), then " /XRefStm prev_offset"
// when with_xrefstm is set and that section is a cross-reference stream. The section stands at
// prev_offset + base in the input.
std::string carried_trailer_entries(std::string_view input, uint64_t prev_offset, bool with_xrefstm,
                                    uint64_t base = 0);

// The object text (header, body, "endobj") holds one whole value in its body, optionally
// followed by a stream.
bool is_whole_object_text(std::string_view text);

// Generation of the object whose text starts with the header "num gen obj"; 0 when the text
// does not start with a header for that number.
int header_generation(const std::string& text, int num);

}  // namespace CorExtract
