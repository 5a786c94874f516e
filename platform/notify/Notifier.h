// Notices for the user from code that must never wait for them: the
// plug-ins raise them while host bytes are being received, so a notice
// goes to standard error and into a message box that does not block.
//
// Each plug-in library compiles this source into itself (libraries share no
// code at run time); the library's name starts its lines on standard error.
//
// Every notice reaches a notifier as a Notice, whose text was made safe to
// show when it was made (platform/notify/Notice.h).
#pragma once

#include "platform/notify/Notice.h"

#include <memory>
#include <string>

namespace zel {
class Clock;
}

namespace zel::notify {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(const Notice& notice) = 0;
};

// Production notifier: a line on standard error and, where the program has
// widgets, a non-modal plain-text message box. One box at a time: notices
// that come while it is open are counted in it (each is on standard error
// at once), and the next notice after it is closed opens a new one. A host
// may send thousands of notices in one read: the count the box shows is
// brought up to date at most once per kCountUpdateMs on the clock, since
// laying its text out again for each would hold up the receive path.
class QtNotifier : public Notifier {
public:
    static constexpr int kCountUpdateMs = 250;

    // library: the name on standard error; title: the box's caption (the
    // program's name when empty); clock: the count's timer (the library's
    // real clock when none).
    explicit QtNotifier(std::string library, std::string title = {}, Clock* clock = nullptr);
    ~QtNotifier() override;
    void show(const Notice& notice) override;

private:
    struct Box;
    void updateCount();
    std::string library_;
    std::string title_;
    Clock* clock_;
    std::unique_ptr<Box> box_;
};

} // namespace zel::notify
