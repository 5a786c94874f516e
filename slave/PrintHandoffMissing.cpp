// Built only when the page-rendering library is not part of the build:
// output modes 1 to 3 then report that they are not available.
#include "PrintHandoff.h"

namespace slave {

std::unique_ptr<ITextPageRenderer> CreateTextPageRenderer() {
    return nullptr;
}

std::unique_ptr<IPclToPdf> CreatePclToPdf() {
    return nullptr;
}

} // namespace slave
