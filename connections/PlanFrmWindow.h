// The countdown window of the PicLan waits: a thin view on PlanFrm. It is
// shown without a nested event loop and stays in front of the program's
// windows; its two buttons are PlanFrm's WaitLonger_Click and
// TimeoutNow_Click. Closing it from the window manager or with Escape does
// nothing: the wait goes on until a button, progress or the time-out ends
// it.
#pragma once

#include "connections/PlanFrm.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace zel::net {

class PlanFrmWindow : public QDialog, public PlanFrmView {
    Q_OBJECT
public:
    explicit PlanFrmWindow(QWidget* owner = nullptr);
    ~PlanFrmWindow() override;

    // The wait whose buttons these are (set before the first wait).
    void attach(PlanFrm* frm) { frm_ = frm; }

    void showWindow() override;
    void setTimeMessage(const std::string& text) override;
    void closeWindow() override;

    QLabel* Label1 = nullptr;
    QLabel* TimeMessage = nullptr;
    QPushButton* WaitLonger = nullptr;
    QPushButton* TimeoutNow = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void restoreCursor();

    PlanFrm* frm_ = nullptr;
    bool cursorSet_ = false;
};

} // namespace zel::net
