// The detection window "Auto Detect Modem": the progress of the port search
// on lblStatus, and, when the search did not find exactly one modem, the
// ports found in Combo1 for the user to choose from. A thin view: the
// search itself runs in the session core (connections/ModemDetector), which
// drives the window through ModemDetectionView and hears its buttons.
//
// No nested event loop: the choice is shown and the answer comes later
// through the listener. Ok is enabled only while an entry is selected.
// Closing the window (its close box, Escape) tells the search so: a probe
// that is running stops, and a choice not made is no choice.
#pragma once

#include "connections/ModemDetector.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace zel {

class frmAutoDetectModem : public QDialog {
    Q_OBJECT
public:
    explicit frmAutoDetectModem(QWidget* owner = nullptr);

    QLabel* Label1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;

    void setListener(net::ModemDetectionListener* listener) { listener_ = listener; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void cmdOk_Click();
    void cmdCancel_Click();
    void updateOk();

    net::ModemDetectionListener* listener_ = nullptr;
};

// The window as the search drives it. Destroying it unloads the window
// once control is back in the event loop (the search may end inside one of
// the window's own button handlers).
std::unique_ptr<net::ModemDetectionView> makeModemDetectionWindow(QWidget* owner);

// The window behind a view made by makeModemDetectionWindow (tests).
frmAutoDetectModem* detectionWindowOf(net::ModemDetectionView* view);

} // namespace zel
