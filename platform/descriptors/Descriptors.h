// The descriptors of this process against its limit on open files.
//
// The soft limit most sessions start with (1,024) is far below what the
// system allows a process (the hard limit): work that must hold many files
// open at once (a workbook's writer keeps a scratch file open per sheet)
// would run out long before the system's own bound. The program raises its
// soft limit to the hard one when it starts, and such work asks first how
// many descriptors are left, so that it is refused with its reason rather
// than failing half-way.
#pragma once

#include <cstddef>

namespace zel::descriptors {

// Raises the soft limit on open files to the hard limit (or to the
// kernel's most per process, where the hard limit is unlimited). False
// when the limits cannot be read or set; the limit is then as it was.
bool raiseSoftLimit();

// The descriptors the process holds now.
size_t openNow();

// How many more descriptors the process may open now under its soft limit.
size_t leftNow();

} // namespace zel::descriptors
