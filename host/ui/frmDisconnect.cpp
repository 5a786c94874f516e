#include "host/ui/frmDisconnect.h"

#include "shared/Codepages.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zel {

frmDisconnect::frmDisconnect(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Disconnected");
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Kept in front rather than modal: the tray's File menu (Exit) must stay
    // usable while the dialog waits.
    setWindowModality(Qt::NonModal);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setTextFormat(Qt::PlainText); // the text may come from the host
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumWidth(320);
    cmdReconnect = new QPushButton("Reconnect", this);
    cmdReconnect->setObjectName("cmdReconnect");
    cmdClose = new QPushButton("Close Terminal", this);
    cmdClose->setObjectName("cmdClose");
    cmdReconnect->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdReconnect);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addLayout(buttons);

    tmrTopFocus.setInterval(kTopFocusMs);
    connect(&tmrTopFocus, &QTimer::timeout, this, &frmDisconnect::tmrTopFocus_Timer);
    connect(cmdClose, &QPushButton::clicked, this, [this] { answer(kClose); });
    connect(cmdReconnect, &QPushButton::clicked, this, [this] { answer(kReconnect); });
}

void frmDisconnect::present(const std::string& text) {
    iStatus = 0;
    answering_ = false;
    // Session texts are Windows-1252 bytes, as on the status line.
    lblStatus->setText(QString::fromStdString(Codepages::cp1252ToUtf8(text)));
    tmrTopFocus.start();
    show();
    raise();
    activateWindow();
}

void frmDisconnect::dismiss() {
    tmrTopFocus.stop();
    answering_ = true; // a close now is no answer
    hide();
    answering_ = false;
}

void frmDisconnect::answer(int16_t choice) {
    if (answering_ || !isVisible())
        return;
    answering_ = true;
    tmrTopFocus.stop();
    iStatus = choice;
    hide();
    answering_ = false;
    emit answered(choice);
}

void frmDisconnect::closeEvent(QCloseEvent* event) {
    // Closed from the window manager: the same as Close Terminal.
    event->ignore();
    answer(kClose);
}

void frmDisconnect::reject() {
    answer(kClose);
}

void frmDisconnect::tmrTopFocus_Timer() {
    if (isVisible())
        raise();
}

} // namespace zel
