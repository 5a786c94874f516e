// The pointer shown over a link: a 32 x 32 monochrome hand with the index
// finger pointing up, its hot spot at the top-left corner (0, 0), where the
// finger's tip is.
#pragma once

#include <QCursor>

namespace zel::html {

QCursor handCursor();

} // namespace zel::html
