// A user notifier for plug-in tests: it keeps every notice in order, and can
// run a test's code inside show(), where window events would run while a
// message is up.
#pragma once

#include "platform/notify/Notifier.h"

#include <functional>
#include <string>
#include <vector>

namespace zeltest {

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
