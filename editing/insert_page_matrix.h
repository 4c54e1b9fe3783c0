// The page matrix of inserted content: PDF user space to the top-down page space in which
// insertion tasks give their rectangles (origin at the top left of the visible box as displayed,
// y down). Unlike the reading side's matrix, an empty media/crop intersection is kept as a
// degenerate box instead of being replaced.
#pragma once

#include "document/page_geometry.h"
#include "python/page_matrix.h"

namespace Corvane {

using CorExtract::PageMatrix;

PageMatrix compute_page_matrix(const CorExtract::PageGeometry& geometry);

// Inverse of an affine page matrix; the identity when the matrix is singular.
PageMatrix invert_page_matrix(const PageMatrix& m);

}  // namespace Corvane
