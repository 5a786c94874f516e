// Telling the user something went wrong (a print job that failed, a capture
// that could not be kept) without ever waiting for them: notices are raised
// while host bytes are being received.
#pragma once

#include <memory>
#include <string>

namespace zel {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(const std::string& text) = 0;
};

// Production notifier: a line on standard error and, where the program has
// widgets, a non-modal plain-text message box. One box at a time: notices
// that come while it is open are counted in it (they are in the session
// log and on standard error), and the next notice after it is closed opens
// a new one.
class QtNotifier : public Notifier {
public:
    // source: the library's name, which starts each line on standard error.
    explicit QtNotifier(std::string source);
    ~QtNotifier() override;
    void show(const std::string& text) override;

private:
    struct Box;
    std::string source_;
    std::unique_ptr<Box> box_;
};

} // namespace zel
