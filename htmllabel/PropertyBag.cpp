/*
 * Stores named values in a vector searched linearly, comparing lower-cased names, so lookups
 * ignore case but stored names keep the spelling of their first write.
 */
#include "htmllabel/PropertyBag.h"

#include "htmllabel/HtmlText.h"

namespace zel::html {

// Returns entries_.size() when no entry matches, which read, write and contains each test for.
size_t PropertyBag::find(std::string_view name) const {
    const std::string key = lowerAscii(name);
    size_t i = 0;
    while (i < entries_.size() && lowerAscii(entries_[i].first) != key)
        ++i;
    return i;
}

QVariant PropertyBag::read(std::string_view name, const QVariant& fallback) const {
    const size_t i = find(name);
    return i < entries_.size() ? entries_[i].second : fallback;
}

// Replacing a value keeps the entry's first name spelling and its place in the order.
void PropertyBag::write(std::string_view name, const QVariant& value) {
    const size_t i = find(name);
    if (i < entries_.size())
        entries_[i].second = value;
    else
        entries_.emplace_back(std::string(name), value);
}

bool PropertyBag::contains(std::string_view name) const {
    return find(name) < entries_.size();
}

} // namespace zel::html
