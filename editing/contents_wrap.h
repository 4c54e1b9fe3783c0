// Appending a new content stream to a page's /Contents. The page's existing content is enclosed
// between a stream holding only "q" and one holding only "Q", so the graphics state it leaves
// behind cannot reach the appended stream.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "document/cor_pdf_object.h"

namespace Corvane {

struct ContentsWrapIds {
    int q_id = 0;       // stream holding "q"
    int Q_id = 0;       // stream holding "Q"
    int stream_id = 0;  // the new content stream
};

// Rewrites the /Contents value of the page dictionary text `dict` (in place). When /Contents
// refers to an array object, that object is rewritten instead and stored in `modified` under its
// own number, and `dict` stays as it is. `read_object` reads an object by number.
// Throws std::runtime_error on a dictionary that cannot take the entry (no ">>") or on a
// reference that does not start with an object number.
void wrap_page_contents(std::string& dict, const ContentsWrapIds& ids,
                        const std::function<CorExtract::CorPdfObject(int)>& read_object,
                        std::map<int, std::string>& modified);

// Complete object text "n g obj\n" + body + "\nendobj\n".
std::string make_object_text(int number, int generation, const std::string& body);

// Object text of an uncompressed wrapper stream whose data is LF, `op`, LF.
std::string make_wrapper_stream_object(int number, char op);

}  // namespace Corvane
