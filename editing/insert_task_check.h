// Insertion tasks that cannot be drawn are refused before anything is written, rather than
// leaving a document in which nothing happened: a rect that is not finite or has no area, a text
// size that is not a positive finite number.
#pragma once

#include "editing/insert_task.h"

namespace Corvane {

// Puts a rectangle's corners in order (x0 <= x1, y0 <= y1), so that a rect given from its other
// corners means the same area. A NaN corner stays where it is (and is refused later).
void order_corners(float& x0, float& y0, float& x1, float& y1);

// Throw std::invalid_argument naming the page, the task's place in the page's list and what is
// wrong with it ("text task 2 of page 0: size -12 is not a positive number").
void check_text_tasks(const InsertTextTaskMap& tasks);
void check_rect_tasks(const InsertRectTaskMap& tasks);

}  // namespace Corvane
