// What the two message pop-ups share: a small window that stays on top,
// sits near the lower right corner of the work area, is shown without
// taking the focus from the terminal, and sounds a tone for a new entry at
// most once every two seconds.
//
// A pop-up the user closes is finished: it hides, is deleted by the event
// loop, and says so through closedByUser() until then, so that its owner
// makes a new one for the next message instead of reusing it. The owner
// deletes the pop-ups it closes itself.
#pragma once

#include "messages/MsgSupport.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace zel::msg {

// The "|"-separated fields of a message record, split with no limit. An
// empty record has no field at all.
std::vector<std::string> splitRecord(const std::string& record);

// Host text (Windows-1252 bytes) for a widget.
QString hostText(const std::string& bytes);

class MsgPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBeepIntervalMs = 2000;
    static constexpr int kToneHz = 700;
    static constexpr int kToneMs = 250;

    ~MsgPopup() override;

    // Drops the topmost state and hides the window.
    void HideWindow();
    virtual void MsgClear() = 0;

    bool closedByUser() const { return closedByUser_; }
    // Inside one of the window's own event handlers: it must not be
    // deleted before the handler returns.
    bool busy() const { return busy_ > 0; }
    const Timer& beepTimer() const { return *tmrBeep_; }

protected:
    // clientTwips: the designed client area.
    MsgPopup(const MsgServices& services, const QString& caption, QSize clientTwips,
             const char* source);

    void SetTopmost(bool on);
    void PlaceInCorner();
    void ShowWithoutActivation();
    // A new entry: back to the corner, on top, shown; then the tone unless
    // one sounded less than two seconds ago. Each step goes on whatever the
    // one before did.
    void announce();
    void closeEvent(QCloseEvent* event) override;

    // Counts the window's own handlers on the stack (see busy()).
    class Busy {
    public:
        explicit Busy(MsgPopup& w) : w_(w) { ++w_.busy_; }
        ~Busy() { --w_.busy_; }

    private:
        MsgPopup& w_;
    };

    const char* source_; // the window's name in error traces

private:
    MsgServices services_;
    std::unique_ptr<Timer> tmrBeep_;
    bool closedByUser_ = false;
    int busy_ = 0;
};

} // namespace zel::msg
