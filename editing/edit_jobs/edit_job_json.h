// Edit jobs given as JSON text: per page a list of text or rectangle tasks.
//
// Top level: an object whose member names are page numbers (whole decimal integers, each page
// named once), an array whose element i is the list of page i, or null. A task list is an array,
// an object (its values, in member-name order), null (no tasks) or a single task. A task's rect
// has its corners put in order (a rectangle task's pad is applied after). Errors throw
// std::runtime_error with the message "JSON parse error: " followed by the cause, caller bytes
// that are not UTF-8 written as \xNN.
#pragma once

#include <string>

#include "editing/insert_task.h"

namespace Corvane {

InsertTextTaskMap parse_text_job_json(const std::string& json_text);
InsertRectTaskMap parse_rect_job_json(const std::string& json_text);

}  // namespace Corvane
