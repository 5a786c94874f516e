// A user notifier for plug-in tests: it keeps every notice in order, and can
// run a test's code inside show(), where window events would run while a
// message is up.
#pragma once

#include "platform/notify/Notifier.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zeltest {

// The control characters in a text, each as its value, in order: the bytes
// below 32 and 127, and the C1 controls U+0080 to U+009F written in UTF-8
// (a terminal may act on either). Empty when there are none.
inline std::vector<int> controlCharacters(std::string_view text) {
    std::vector<int> found;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (b < 32 || b == 127)
            found.push_back(b);
        else if (b == 0xC2 && next >= 0x80 && next <= 0x9F)
            found.push_back(next);
    }
    return found;
}

class RecordingNotifier : public zel::notify::Notifier {
public:
    // Keeps each notice's text as the user would read it.
    void show(const zel::notify::Notice& notice) override {
        notices.push_back(notice.text());
        if (onShow)
            onShow(notice.text());
    }
    std::vector<std::string> notices;
    std::function<void(const std::string&)> onShow;
};

} // namespace zeltest
