// One opened PDF: the input bytes, what opening learnt (cross-references, root, page list,
// encryption flag) and every cache that later reads fill. Always held by std::shared_ptr.
//
// Pages are read on several threads at once, so no lock is held while anything is built: a
// cache's lock covers its look-up and the storing of a value, and a value that several threads
// want at once (a font's maps, a decoded object stream) is built by one of them while the others
// wait for it (KeyedBuilds).
//
// Lock order: cache_mutex, then any of the leaf locks: inline_numbers_mutex, objstm_mutex,
// font_cache_mutex, the object cache's locks and the process-wide locks of the font layer. A thread
// takes inline_numbers_mutex before objstm_mutex and the object cache's locks when it needs them
// together, and never takes a leaf lock while holding another one otherwise. A thread may wait
// for another's build while holding cache_mutex, because builds never take cache_mutex; it never
// waits while holding a leaf lock (the wait itself releases the lock of the cache it waits on).
// The lock of a composite font's measured widths (fonts/freetype_widths.h) comes after
// cache_mutex and before the leaf locks: measuring reads the font program from the document.
// What opening fills never changes afterwards and is read without a lock; the caches only grow.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/cor_pdf_object.h"
#include "document/object_cache.h"
#include "document/keyed_builds.h"
#include "document/page_geometry.h"
#include "fonts/font_map_types.h"

namespace CorExtract {

// XObject maps of the page interpreter; the document only holds them.
struct CorFormXObject;
struct CorImageXObject;
struct CorColorSpaceDef;
using FormXObjectMap = std::unordered_map<std::string, CorFormXObject>;
using ImageXObjectMap = std::unordered_map<std::string, CorImageXObject>;
using ColorSpaceMap = std::unordered_map<std::string, CorColorSpaceDef>;

// CIDToGIDMap of a composite font (defined by the font layer).
struct CidToGidMap;

// How an encrypted document's objects are decrypted (security_handler.h).
struct DocumentDecryption;

// Always made by make_shared (open, open_from_memory): values cached in a document may keep a weak
// reference to it and read from it later.
class CorPdfDocument : public std::enable_shared_from_this<CorPdfDocument> {
public:
    struct ObjStreamEntry {
        int stream_num = 0;  // object stream holding the object
        int index = 0;       // position of its (number, offset) pair in the stream header; a hint
    };

    struct ObjStreamCacheEntry {
        int first = 0;                            // /First: where the first object's text starts
        std::vector<std::pair<int, int>> pairs;   // (object number, offset relative to first)
        std::vector<uint8_t> decoded;             // whole decoded stream, header included
    };

    // Factories. open() reads the whole file at once and is null only when it cannot be read:
    // when it cannot be opened or read (then *os_error, where given, holds the system's error
    // number) or is not a regular file (*os_error EISDIR for a folder, else 0).
    static std::shared_ptr<CorPdfDocument> open(const std::string& path, int* os_error = nullptr);
    static std::shared_ptr<CorPdfDocument> open_from_memory(const std::vector<uint8_t>& bytes);

    CorPdfDocument() = default;
    CorPdfDocument(const CorPdfDocument&) = delete;
    CorPdfDocument& operator=(const CorPdfDocument&) = delete;
    ~CorPdfDocument();

    // A number no other document of this process has had, nor will have: what a thread keeps of
    // a document between calls is kept under it, never under the document's address, which a
    // later document may take.
    const uint64_t serial = next_serial();

    // Pages.
    int count_pages() const;
    void clear_page_cache();
    void build_objstm_index();
    void find_pages();
    void collect_page_nodes(int obj_num);
    void build_fallback_pages_from_streams();
    static bool looks_like_text_content_stream(const std::vector<uint8_t>& data);
    static bool is_page_object(const std::string& dict);
    std::vector<uint8_t> get_page_content(int page_index);
    // The page's content streams decode to more than kMaxPageContentBytes together: past what
    // get_page_content reads. Each stream is decoded within what is left and let go, so the
    // question costs at most the ceiling in memory.
    bool page_content_exceeds_ceiling(int page_index);
    // The page's content streams with data, in drawing order, each once (nested arrays followed).
    // Shared with the object cache: a content stream's bytes are not copied to be read.
    std::vector<std::shared_ptr<const CorPdfObject>> page_content_streams(int page_index);
    // Bytes of the page's content streams as stored, before decoding: a measure of the work of
    // reading the page that costs no decoding. An object of more than kStoredExtentRead bytes
    // in the file counts its extent there, unread.
    size_t page_content_stored_size(int page_index);
    static constexpr size_t kStoredExtentRead = 16384;
    // Bytes from the object's place in the file to the "endobj" after it (or the end of the
    // input); 0 for an object the cross-references do not place in the file.
    size_t stored_extent(int num);
    PageGeometry get_page_geometry(int page_index);
    // The boxes a page or page tree node's dictionary text gives, as get_page_geometry reads them
    // there (through references, lower-case keys too): " /MediaBox [x0 y0 x1 y1]" and
    // " /CropBox [...]" for those it finds, else nothing. For a node written anew, whose damaged
    // box value would otherwise be left out and the box its pages inherit lost.
    std::string boxes_as_read(const std::string& dict);

    // Where object `num` starts in the input: its cross-reference offset when a header "num G obj"
    // stands there (after white space); otherwise, where the scan of the input's object headers
    // found that header (a stale or wrong offset); the cross-reference offset when the scan found
    // none either. npos for an object the cross-references do not place in the file.
    size_t placed_offset(int num) const;
    // The objects that the input's cross-reference sections do not place where this reader reads
    // them, with where that is: those whose offset was found wrong (every placed object is
    // checked) and those that only the scan of object headers placed. For writers that keep the
    // input's sections.
    std::map<int, size_t> misplaced_objects() const;

    // Cross-references. The highest object number in use: known to the cross-reference data, or
    // named anywhere in the input (a trailer's /Size less one, a reference outside stream data,
    // up to 8,388,607; a stretch holding an object the reader finds is no stream data), so that
    // new objects never take a number that something already names.
    int get_max_obj_id() const;

    // Objects.
    CorPdfObject read_obj(int num);
    // The object as read_obj gives it, shared with the object cache instead of copied.
    std::shared_ptr<const CorPdfObject> read_obj_shared(int num);
    CorPdfObject read_obj_from_offset(int num, size_t offset);
    // Where the parts of the object at offset lie in the input, nothing copied: found false when
    // no object header is there (or the read would nest too deep).
    struct StoredObject {
        bool found = false;
        int num = 0;
        int gen = 0;
        size_t body_start = 0, body_end = 0;  // after "obj" to its end ("endobj" or the next header)
        std::string dict;                     // of a stream, the one before its "stream" keyword
        bool has_stream = false;              // with at least one byte of data
        bool empty_stream = false;            // "stream" after a dictionary with /Length, no data
        size_t data_start = 0, data_end = 0;
    };
    StoredObject locate_obj_at_offset(int num, size_t offset);
    // The header of the object at offset as the reader takes it: from the offset through the first
    // "obj" that starts within 128 bytes of it; empty when there is none.
    static std::string_view object_header_at(std::string_view input, size_t offset);
    // The dictionary of a stream object that is not cached, as read_obj would give it, without
    // copying its data; has_data as read_obj's has_stream. False (nothing read) for an object that
    // is cached, not placed in the file, or not a stream with a dictionary: read it whole.
    bool peek_stream_dict(int num, std::string& dict, bool& has_data);
    // The dictionary that opens object `num` where the cross-references place it, read from its
    // first `window` bytes alone; empty when it is not there or does not close within them. For
    // estimates: nothing else of the object is read or checked.
    std::string leading_dict(int num, size_t window);
    CorPdfObject read_obj_from_objstm(int num);
    void load_objstm(int stream_num);
    // Loads, once, every object stream the index names, so that the objects their headers list
    // and no cross-reference section places are placed; true when this call loaded them.
    bool load_indexed_object_streams();
    static int parse_ref_id_after_key(const std::string& text, const std::string& key);
    // A number under which a dictionary written inline (a font under /Font, a descendant font)
    // reads through read_obj like an object of its own: the same text gives the same number,
    // counted down from INT_MAX past every number the file uses. Never written by the savers.
    int inline_object_number(const std::string& dict_text);
    // The references of the array under key, written there or in the object it names; the
    // named object itself when it is not an array of references (a stream always).
    std::vector<int> parse_ref_array_after_key(const std::string& text, const std::string& key);
    // The references written under key, nothing read: those of an array written there (array
    // set), or the one reference written there.
    static std::vector<int> refs_written_after_key(const std::string& text, const std::string& key, bool& array);
    // The node's dictionary text with each reference of the array of /Kids written in it that
    // names one of `left_out` written as null, which the writers leave out of the array.
    static std::string kids_written_null(const std::string& dict, const std::set<int>& left_out);

    // Streams.
    static bool has_flate_filter(const std::string& dict);

    // Incremental updates (input bytes unchanged, then new and replaced objects, a classic
    // cross-reference section and a trailer). Failure: empty bytes or false.
    std::vector<uint8_t> save_incremental_update(const std::map<int, std::string>& replaced_objects,
                                                 const std::map<int, std::string>& new_objects);
    // `replaced_objects` (object number -> new object body) are written as they are; a page among
    // them gets its new /Contents entered into that body.
    std::vector<uint8_t> save_multiple_pages_content_incremental_to_bytes(
        const std::map<int, std::vector<uint8_t>>& page_contents,
        const std::map<int, std::vector<uint8_t>>& replaced_streams,
        const std::map<int, std::string>& replaced_objects = {});
    bool save_multiple_pages_content_incremental(const std::map<int, std::vector<uint8_t>>& page_contents,
                                                 const std::string& output_path,
                                                 const std::map<int, std::vector<uint8_t>>& replaced_streams,
                                                 const std::map<int, std::string>& replaced_objects = {});
    bool save_page_content_incremental(int page_index, const std::vector<uint8_t>& content,
                                       const std::string& output_path);

    // The whole document written anew as one revision: only the objects reachable from the root
    // and /Info, renumbered from 1 in the order they are reached, each stream's data as it stands
    // (filters kept), one classic cross-reference section and a trailer with /Size, /Root, /Info
    // and /ID (the first string kept, the second new). `objects` stand in for the input's objects
    // of the same numbers or are new ones that references in them name. Given a deflate (zlib
    // format), an input that used object streams gets them again: every object that is not a
    // stream packed into new ones, and a cross-reference stream in place of the table. Empty
    // when the document is encrypted, has no input or no readable root.
    using Deflate = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
    std::vector<uint8_t> save_full_rewrite(const std::map<int, CorPdfObject>& objects, const Deflate& deflate = {});
    bool input_has_object_streams() const;

    // Page font maps, keyed by font resource name (defined by the font layer).
    PageFontUnicodeMap get_page_font_unicode_map(int page_index);
    PageFontWidthMap get_page_font_width_map(int page_index);
    PageFontW2Map get_page_font_w2_map(int page_index);
    PageFontCodeBytesMap get_page_font_code_bytes_map(int page_index);
    PageFontCodeSpaceMap get_page_font_codespace_map(int page_index);
    PageFontMatrixMap get_page_font_matrix_map(int page_index);
    PageFontVerticalMetricsMap get_page_font_vertical_metrics_map(int page_index);
    std::map<std::string, int> get_page_font_name_to_id(int page_index);
    // The fonts the page's graphics states set, by state name (fonts/page_font_resources).
    StateFontMap get_page_state_fonts(int page_index);
    static bool is_type0_font_dict(const std::string& dict);

    // Page colour spaces and XObjects (defined by the page interpreter layer).
    ColorSpaceMap get_page_color_space_map(int page_index);
    std::shared_ptr<const FormXObjectMap> get_page_form_xobject_map(int page_index);
    std::shared_ptr<const ImageXObjectMap> get_page_image_xobject_map(int page_index);

    // Single fonts by object number, and completion of a Unicode map from the font program.
    std::shared_ptr<const FontUnicodeMap> get_font_unicode_map_by_id(int font_obj_num);
    bool patch_font_unicode_map_lazily(int font_obj_num);
    void fill_missing_unicode_from_freetype(const CorPdfObject& font, FontUnicodeMap& unicode,
                                            const std::map<int, std::string>& glyph_names);
    bool resolve_type0_descendant_font(const CorPdfObject& font, CorPdfObject& out);
    bool resolve_font_descriptor_dict(const CorPdfObject& font, std::string& out);
    std::vector<uint8_t> get_embedded_font_stream(int font_obj_num);
    CidToGidMap load_cid_to_gid_map(const CorPdfObject& font);

    // --- state ---------------------------------------------------------------------------
    size_t data_size = 0;
    const char* data = nullptr;  // no terminating NUL: every reader stops at data_size
    std::vector<uint8_t> owned_bytes;
    bool from_memory = false;  // opened from bytes rather than a path

    std::map<int, size_t> xref_offsets;
    std::set<int> placed_by_scan;  // entries of xref_offsets that no cross-reference section gave
    int root_id = 0;
    std::vector<int> page_ids;
    // The page tree's inner nodes as read, with the number of pages read under each.
    std::map<int, int> page_tree_nodes;
    // Objects named among a node's kids that hold no page (a font, a descriptor, a content
    // stream, a node under which no page is read), each named only in arrays of /Kids that nodes
    // write themselves: the writers leave them out of those arrays and write the objects as they
    // are, for what else names them (restated as nodes, a font lost what a node cannot hold).
    std::set<int> stray_kids;
    std::vector<int> fallback_page_ids;
    // Under objstm_mutex; an entry is never changed once stored, so a reader keeps its own
    // reference and reads the stream's text without the lock.
    std::map<int, std::shared_ptr<const ObjStreamCacheEntry>> objstm_cache;
    std::map<int, ObjStreamEntry> objstm_index;         // under objstm_mutex once opened
    // Objects read, and the stream dictionaries peek_stream_dict found with their has-data flags.
    ObjectCache object_cache;
    bool encrypted = false;
    // The newest trailer or cross-reference stream dictionary that names /Encrypt.
    std::string encryption_trailer;
    // Of an encrypted document, set at opening: how objects read from the file are decrypted, or
    // why its content cannot be read. Null for a document that is not encrypted.
    std::shared_ptr<const DocumentDecryption> decryption;
    // Throws std::runtime_error with the reason when the document is encrypted and cannot be
    // decrypted (a password is needed, the handler is not supported); `name` names the input.
    void require_decryptable(const std::string& name) const;

    // Per-font caches, under font_cache_mutex; each value is built once (font_builds).
    std::unordered_map<int, std::shared_ptr<const FontUnicodeMap>> font_unicode_cache;
    std::unordered_map<int, std::shared_ptr<const FontWidths>> font_width_cache;
    std::unordered_map<int, int> font_code_bytes_cache;
    std::unordered_map<int, std::shared_ptr<const std::vector<CorCodeSpaceRange>>> font_codespace_cache;
    std::unordered_map<int, std::array<float, 6>> font_matrix_cache;
    std::unordered_map<int, CorFontVerticalMetrics> font_vertical_metrics_cache;
    std::unordered_map<int, std::shared_ptr<const FontW2Map>> font_w2_cache;
    // How many times patch_font_unicode_map_lazily replaced a stored value: what threads kept of
    // the caches (fonts/font_value_memo.h) is theirs while it stays the same.
    std::atomic<uint64_t> font_values_replaced{0};
    // Parsed CMap streams by object number: one ToUnicode stream is often shared by many fonts.
    std::unordered_map<int, std::shared_ptr<const FontUnicodeMap>> cmap_stream_cache;

    std::unordered_map<int, std::shared_ptr<const std::vector<uint8_t>>> xobject_stream_cache;
    std::unordered_map<int, std::shared_ptr<const FormXObjectMap>> page_form_xobject_cache;
    std::unordered_map<std::string, std::shared_ptr<const FormXObjectMap>> resources_form_xobject_cache;
    std::unordered_map<int, std::shared_ptr<const ImageXObjectMap>> page_image_xobject_cache;
    std::unordered_map<std::string, std::shared_ptr<const ImageXObjectMap>> resources_image_xobject_cache;

    // The XObject caches above and callers that need several reads to agree (the savers).
    std::recursive_mutex cache_mutex;
    std::mutex objstm_mutex;
    KeyedBuilds objstm_builds;  // decoding of object streams, keyed by stream number
    std::mutex font_cache_mutex;
    KeyedBuilds font_builds;  // keys from the font layer
    std::mutex inline_numbers_mutex;
    std::map<std::string, int> inline_object_numbers;  // under inline_numbers_mutex

    // First occurrence of "endobj" / "endstream" at or after pos in the input, npos when none.
    // Searches a window directly and falls back to a position index built once, so hostile files
    // without end markers cannot make object reading quadratic.
    size_t find_endobj(size_t pos) const;
    size_t find_endstream(size_t pos) const;

private:
    static uint64_t next_serial();
    struct KeywordIndex {
        std::once_flag once;
        std::atomic<bool> built{false};
        std::vector<size_t> positions;
    };
    mutable KeywordIndex endobj_index_;
    mutable KeywordIndex endstream_index_;
    size_t find_keyword(std::string_view keyword, KeywordIndex& index, size_t pos) const;
    mutable std::once_flag header_scan_once_;
    mutable std::map<int, size_t> scanned_headers_;  // object number -> start of its last header line
    const std::map<int, size_t>& scanned_headers() const;
    bool header_of_at(int num, size_t offset) const;
    // Whether the object header whose "obj" keyword stands at the offset is one the document's
    // cross-references place there (any header, in a file whose objects only the scan found);
    // its number and where it starts.
    bool placed_object_header(size_t obj_keyword, int& num, size_t& header) const;
    // Whether pos lies inside an object the cross-references place: before the end of the
    // nearest such object before it, as the object reader takes that end (a string of its value
    // may hold "endobj").
    bool inside_a_placed_object(size_t pos);
    std::mutex indexed_streams_mutex_;
    std::atomic<bool> indexed_streams_loaded_{false};
    // Bytes that reads may still scan past objects' first "endobj" for values that quote it.
    mutable std::atomic<int64_t> quoted_keyword_budget_{int64_t{16} << 20};
    size_t value_end_of_body(std::string_view input, size_t body_start, size_t endobj) const;
    mutable std::once_flag named_numbers_once_;
    mutable int highest_named_number_ = 0;
    int highest_number_named_in_input() const;

    void parse_xref();
    // The sections from `offset` on, older ones through /XRefStm and /Prev; every offset they give
    // (entries, /Prev, /XRefStm) counts from `base` (header_offset_base).
    void parse_xref_section(size_t offset, size_t base);
    void scan_object_headers();
    // With no /Encrypt seen along the cross-reference chain: the trailers and cross-reference
    // stream dictionaries anywhere in the input, the newest that names /Encrypt taken.
    void find_encryption_in_trailers();
    void set_up_decryption();
    void discover_root();
    void finish_opening();
};

// Font maps of a form's own /Resources (resource dictionary text), entered over the maps the
// caller inherited from the enclosing page or form.
void build_font_maps_for_resources(CorPdfDocument& doc, const std::string& resources,
                                   PageFontUnicodeMap& unicode, PageFontWidthMap& widths,
                                   PageFontCodeBytesMap& code_bytes, PageFontCodeSpaceMap& codespaces,
                                   PageFontMatrixMap& matrices, PageFontVerticalMetricsMap& vertical_metrics);

}  // namespace CorExtract
