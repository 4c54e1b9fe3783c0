// The page matrix of inserted content: PDF user space to the top-down page space in which
// insertion tasks give their rectangles (origin at the top left of the visible box as displayed,
// y down). Unlike the reading side's matrix, an empty media/crop intersection is kept as a
// degenerate box instead of being replaced.
#pragma once

#include <array>

#include "document/page_geometry.h"

namespace Corvane {

using PageMatrix = std::array<float, 6>;  // a b c d e f, as CorExtract::PageMatrix

PageMatrix compute_page_matrix(const CorExtract::PageGeometry& geometry);

// Inverse of an affine page matrix; the identity when the matrix is singular.
PageMatrix invert_page_matrix(const PageMatrix& m);

}  // namespace Corvane
