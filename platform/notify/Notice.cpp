/*
 * Builds a notice's text by running every piece through printableText, so a line break stays only
 * where lines() puts one between its arguments. It also writes a notice to standard error.
 */
#include "platform/notify/Notice.h"

#include <cstdio>
#include <ostream>

namespace zel::notify {

Notice Notice::lines(std::initializer_list<std::string> lines) {
    Notice n;
    for (const std::string& line : lines) {
        // The first element is found by its address, so no break comes before it.
        if (&line != lines.begin())
            n.text_ += '\n';
        n.text_ += printableText(line);
    }
    return n;
}

Notice Notice::withSentence(std::string_view more) const {
    Notice n = *this;
    // An empty notice gets no leading period.
    if (!n.text_.empty() && n.text_.back() != '.')
        n.text_ += '.';
    n.text_ += printableText(more);
    return n;
}

std::ostream& operator<<(std::ostream& out, const Notice& notice) {
    return out << notice.text();
}

void writeToStandardError(std::string_view library, const Notice& notice) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(library.size()), library.data(),
                 notice.text().c_str());
    std::fflush(stderr);
}

} // namespace zel::notify
