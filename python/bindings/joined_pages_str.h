// The Python str of an all-pages result, made from its parts.
#pragma once

#include <pybind11/pybind11.h>

#include "python/joined_pages.h"

// The str of the whole text; the pages are written into it on the kept workers, without the GIL,
// when they are large, and each page's text is freed once written. Needs the GIL. Text that is
// not valid UTF-8 raises UnicodeDecodeError, as decoding the joined text would.
pybind11::str joined_pages_str(CorExtract::JoinedPages&& pages);
