// The rules of the table tags (TABLE, TR, TD, TH and their closing tags).
#include "htmllabel/PageLayout.h"

namespace zel::html {

// Tables are not laid out yet: their tags get the marking and the box that
// the walk gives every tag, and nothing else.
void PageLayout::mLayoutTableTag(int32_t) {}

} // namespace zel::html
