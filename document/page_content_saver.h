// Edits of dictionary texts made when page contents and form streams are saved again.
#pragma once

#include <string>

namespace CorExtract {

// The dictionary text with " /Contents ", the reference text and a blank inserted just before
// its last ">>"; a text without ">>" comes back unchanged.
std::string insert_contents_ref(const std::string& dict, const std::string& ref);

// The page dictionary text with its /Contents value (an array, a reference or any other single
// token) replaced by the reference text, or with the entry added when the page has none.
std::string replace_contents_ref(const std::string& dict, const std::string& ref);

// A page tree node's dictionary text as the reader read the node, holding `count` pages: without
// null entries in /Kids and without /Contents, and with "/Type /Pages" and "/Count count" in place
// of all its own /Type and /Count entries when those are damaged or count pages that are not
// read. A node whose entries a string or comment hides from a walk is written anew from what the
// reader finds: its kids as listed, its parent and inherited attributes, type and count; given
// `boxes` (CorPdfDocument::boxes_as_read of the node), its boxes are those.
std::string page_tree_node_as_read(const std::string& dict, int count, const std::string* boxes = nullptr);

// The stream dictionary text for new unfiltered data of `length` bytes: its /Length and /Filter
// entries removed and a new /Length entry inserted before its last ">>".
std::string restate_stream_dict(const std::string& dict, size_t length);

// The stream dictionary text for new Flate-compressed data of `length` bytes: its /Length,
// /Filter and /DecodeParms entries removed and "/Filter /FlateDecode" and the new /Length
// inserted before its last ">>".
std::string restate_flate_stream_dict(const std::string& dict, size_t length);

// The stream dictionary text with its /Length entry (direct or a reference) replaced by a direct
// /Length of `length` bytes inserted before its last ">>"; every other entry, /Filter included,
// stays.
std::string restate_stream_length(const std::string& dict, size_t length);

}  // namespace CorExtract
