// Appending a new content stream to a page's /Contents. The page's existing content is enclosed
// between a stream holding only "q" and one that closes what the content leaves open ("Q" alone
// for most pages; see page_wrap_ids), so the graphics state it leaves behind cannot reach the
// appended stream.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "document/cor_pdf_document.h"
#include "document/cor_pdf_object.h"

namespace Corvane {

struct ContentsWrapIds {
    int q_id = 0;        // stream holding "q"
    int Q_id = 0;        // stream holding "Q", or what closes the page's content (page_wrap_ids)
    int stream_id = 0;   // the new content stream
    int content_id = 0;  // when set, the page's content rewritten, in place of its own streams
};

// The ids that wrap page `page_index`, from those shared by every page of the update. A page
// whose content leaves graphics states, marked content or a text object open gets a closing
// stream of its own (ET, an EMC for each open sequence, a Q for each open state and one more): the
// new stream then starts in the page's first state. A page whose content holds a Q that restores
// nothing (a viewer ignores it) gets its content anew with an empty compatibility section
// ("BX EX") for each such Q: inside the enclosing q they would restore its state and move what
// follows them. New objects are numbered from
// next_id on and go into `added`. Throws std::runtime_error, naming the page, when its content
// ends inside a value that never closes (what follows would be read into it), when it saves
// states so deep that the enclosing q would change what it saves, or when content that must be
// written anew is past what the reader reads of a page.
ContentsWrapIds page_wrap_ids(CorExtract::CorPdfDocument& doc, int page_index, const ContentsWrapIds& shared,
                              int& next_id, std::map<int, std::string>& added);

// Rewrites the /Contents value of the page dictionary text `dict` (in place) to list the page's
// content between the wrapper streams, then the new stream. A page whose /Contents names an array
// object is given a list of its own, the array's streams among the wrappers: the array object
// may be another page's list too. `read_object` reads an object by number. Throws
// std::runtime_error, naming page `page_index`, where the list of content streams (or the value
// in its place) never closes as the reader reads it, and std::out_of_range on a dictionary that
// has no end.
void wrap_page_contents(std::string& dict, int page_index, const ContentsWrapIds& ids,
                        const std::function<CorExtract::CorPdfObject(int)>& read_object);

// The text of the page object written with the dictionary `dict`: "n g obj", the dictionary,
// "endobj". A page object that is a stream (its own content, say) keeps its data after the
// dictionary, its /Length restated: written without them, the page would show nothing.
std::string page_object_text(const CorExtract::CorPdfObject& page, const std::string& dict);

// Object text of an uncompressed wrapper stream whose data is LF, `op`, LF.
std::string make_wrapper_stream_object(int number, char op);

}  // namespace Corvane
