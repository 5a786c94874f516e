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
    void show(const std::string& text) override {
        notices.push_back(text);
        if (onShow)
            onShow(text);
    }
    std::vector<std::string> notices;
    std::function<void(const std::string&)> onShow;
};

} // namespace zeltest
