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

namespace zel::notify {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void show(const Notice& notice) = 0;
};

// Production notifier: a line on standard error and, where the program has
// widgets, a non-modal plain-text message box. One box at a time: notices
// that come while it is open are counted in it (each is on standard error),
// and the next notice after it is closed opens a new one.
class QtNotifier : public Notifier {
public:
    // library: the name on standard error; title: the box's caption (the
    // program's name when empty).
    explicit QtNotifier(std::string library, std::string title = {});
    ~QtNotifier() override;
    void show(const Notice& notice) override;

private:
    struct Box;
    std::string library_;
    std::string title_;
    std::unique_ptr<Box> box_;
};

} // namespace zel::notify
