// The named settings a hosting window stores for a control and gives back
// when it loads: values under names compared without regard to case, kept
// in the order they were first written.
#pragma once

#include <QVariant>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::html {

class PropertyBag {
public:
    // The value stored under the name, or fallback when there is none.
    QVariant read(std::string_view name, const QVariant& fallback) const;
    // Stores the value, replacing one stored under the name in any case.
    void write(std::string_view name, const QVariant& value);
    bool contains(std::string_view name) const;

    const std::vector<std::pair<std::string, QVariant>>& entries() const { return entries_; }

private:
    // The index of the entry under the name, or entries_.size().
    size_t find(std::string_view name) const;

    std::vector<std::pair<std::string, QVariant>> entries_;
};

} // namespace zel::html
