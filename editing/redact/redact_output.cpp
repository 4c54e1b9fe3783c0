/*
 * Collects new and replaced objects in a map keyed by object number, has the document written in
 * full with them, and can then put the bytes in a file. The map is filled in three passes:
 * replaced bodies, rewritten pages, then stream copies. The page pass must follow the first
 * because it edits a body found there further instead of reading the input's. A refusal travels as
 * an empty byte vector, which the file writer takes as failure before it touches the path.
 */
#include "editing/redact/redact_output.h"

#include <algorithm>
#include <climits>

#include "document/atomic_file_write.h"
#include "document/edited_output_pages.h"
#include "document/object_value_end.h"
#include "document/page_content_saver.h"
#include "editing/insert_text/font_embed.h"
#include "editing/redact/dict_entries.h"

namespace corvane {

namespace {

// A stream object with the new data, Flate-compressed unless it is empty or compression failed
// (then the data stays plain and the dictionary names no filter).
CorExtract::CorPdfObject new_stream(int num, const std::string& dict, const std::vector<uint8_t>& data) {
    CorExtract::CorPdfObject obj;
    obj.num = num;
    obj.has_stream = true;
    std::vector<uint8_t> packed = Corvane::deflate_bytes(data);
    // Output equal to the input counts as not packed: naming a Flate filter over plain bytes would
    // leave a stream that no reader can decode.
    if (data.empty() || packed == data) {
        obj.dict = CorExtract::restate_stream_dict(dict, data.size());
        obj.raw = data;
    } else {
        obj.dict = CorExtract::restate_flate_stream_dict(dict, packed.size());
        obj.raw = std::move(packed);
    }
    obj.body = obj.dict;
    return obj;
}

// Entries of a rewritten page or form that keep the content as it was: a thumbnail pictures it,
// removed text included, and the private data of the application that made it may hold a copy.
bool shows_the_old_content(const DictEntrySpan& e) { return e.key == "Thumb" || e.key == "PieceInfo"; }

}  // namespace

std::vector<uint8_t> redacted_document_bytes(CorExtract::CorPdfDocument& doc,
                                             const std::map<int, std::vector<uint8_t>>& page_contents,
                                             const std::map<int, PlacementCopy>& copies,
                                             const std::map<int, std::string>& replaced_objects,
                                             const std::map<int, std::string>& page_resources, std::string* why) {
    // Gives the empty result, so that a check can end the function with one return; the reason is
    // dropped when the caller passed no `why`.
    auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return std::vector<uint8_t>();
    };
    std::map<int, CorExtract::CorPdfObject> objects;
    for (const auto& [num, body] : replaced_objects) {
        if (num < 1) continue;
        CorExtract::CorPdfObject obj;
        obj.num = num;
        obj.body = body;
        // Only a body that begins with "<<" counts as a dictionary; an array, for one, is kept as
        // body alone.
        if (body.rfind("<<", 0) == 0) obj.dict = body;
        objects[num] = std::move(obj);
    }
    // Counted in long long, so that the step past the highest number cannot overflow an int.
    long long next = static_cast<long long>(doc.get_max_obj_id()) + 1;
    // Copies come with their numbers already given, and the map's last key is the highest. With
    // 120 as the document's highest number and copies 121 to 124, new content streams start at
    // 125.
    if (!copies.empty()) next = std::max(next, static_cast<long long>(copies.rbegin()->first) + 1);
    for (const auto& [index, content] : page_contents) {
        if (index < 0 || static_cast<size_t>(index) >= doc.page_ids.size()) continue;
        const int page_num = doc.page_ids[static_cast<size_t>(index)];
        auto edited = objects.find(page_num);
        CorExtract::CorPdfObject page = edited != objects.end() ? edited->second : doc.read_obj(page_num);
        if (page.dict.empty()) continue;
        // The body is set from the dictionary further down, so whatever else the object held would
        // be lost without notice.
        if (!CorExtract::is_dictionary_of_body(page.dict, page.body))
            return refuse("the dictionary of page " + std::to_string(index) + " (object " + std::to_string(page_num) +
                          ") is not the whole of its object, so it cannot be written with new contents");
        // Must come before the cast to int, which could not hold a larger number.
        if (next > INT_MAX) return refuse("no object number is left for the new objects");
        const int stream_num = static_cast<int>(next++);
        // Empty content still gets a stream of its own, so the page stops naming its old one.
        objects[stream_num] = new_stream(stream_num, "<< >>", content);
        page.dict = remove_dict_entries(page.dict, shows_the_old_content);
        page.dict = CorExtract::replace_contents_ref(page.dict, std::to_string(stream_num) + " 0 R");
        // Looked up by page index, not by object number as the replaced bodies are.
        if (auto r = page_resources.find(index); r != page_resources.end()) {
            page.dict = set_dict_value(page.dict, "Resources", r->second);
        }
        page.body = page.dict;
        page.num = page_num;
        objects[page_num] = std::move(page);
    }
    for (const auto& [num, copy] : copies) {
        if (num < 1) continue;
        // A copy that brings its own dictionary becomes a plain object without a stream; its
        // source and data are not looked at.
        if (!copy.dict.empty()) {
            CorExtract::CorPdfObject obj;
            obj.num = num;
            obj.dict = obj.body = copy.dict;
            objects[num] = std::move(obj);
            continue;
        }
        if (copy.source < 1) continue;
        CorExtract::CorPdfObject source = doc.read_obj(copy.source);
        if (source.dict.empty()) continue;
        if (!CorExtract::is_dictionary_of_body(source.dict, source.body))
            return refuse("the dictionary of object " + std::to_string(copy.source) +
                          ", a stream painted where text was removed, is not the whole of its object, so its "
                          "copy cannot be written");
        // The other entries of the source stay, while new_stream restates those that describe the
        // data, as its length and packing have changed.
        std::string dict = remove_dict_entries(source.dict, shows_the_old_content);
        if (!copy.resources.empty()) dict = set_dict_value(dict, "Resources", copy.resources);
        objects[num] = new_stream(num, dict, copy.data);
    }
    // Reached with empty input, or when the loops above skipped what they were given.
    if (objects.empty()) return refuse("nothing was changed");
    std::vector<uint8_t> out = doc.save_full_rewrite(objects, Corvane::deflate_bytes);
    if (out.empty()) return refuse("the document has no catalog that can be written anew");
    if (!out.empty()) CorExtract::require_same_pages(doc, out, "redaction");
    return out;
}

bool write_redacted_document(CorExtract::CorPdfDocument& doc, const std::map<int, std::vector<uint8_t>>& page_contents,
                             const std::map<int, PlacementCopy>& copies, const std::string& path,
                             const std::map<int, std::string>& replaced_objects,
                             const std::map<int, std::string>& page_resources, std::string* why) {
    // Kept locally, so that the fallback text can stand in when no reason was set.
    std::string reason;
    std::vector<uint8_t> bytes =
        redacted_document_bytes(doc, page_contents, copies, replaced_objects, page_resources, &reason);
    // Returning here leaves a file already at `path` as it was.
    if (bytes.empty()) {
        if (why) *why = reason.empty() ? std::string("the redacted document could not be made") : reason;
        return false;
    }
    CorExtract::FileWriteError error;
    if (CorExtract::write_file_atomically(path, bytes, &error)) return true;
    if (why) *why = error.reason;
    return false;
}

}  // namespace corvane
