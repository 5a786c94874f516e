/*
 * Shows the countdown window for a PicLan wait. The constructor builds two labels and two buttons,
 * and each button's click goes to the PlanFrm given to attach(). showWindow() resets the text,
 * centres the window, puts up an arrow cursor and brings the window to the front. closeWindow()
 * and the destructor remove that cursor again. The cursorSet_ flag keeps showing and closing
 * balanced, so a window shown twice and closed once still restores the cursor only once.
 */
#include "connections/PlanFrmWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace zel::net {

PlanFrmWindow::PlanFrmWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("PlanFrm");
    setWindowTitle(PlanFrm::kCaption);
    // In front, but not modal: the tray's File menu (Exit) must stay usable
    // to end the wait.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::NonModal);

    const QFont font("MS Sans Serif", 8);
    Label1 = new QLabel(PlanFrm::kLabel1, this);
    Label1->setObjectName("Label1");
    TimeMessage = new QLabel(PlanFrm::kTimeMessageAtLoad, this);
    TimeMessage->setObjectName("TimeMessage");
    TimeMessage->setTextFormat(Qt::PlainText);
    WaitLonger = new QPushButton("Wait Longer", this);
    WaitLonger->setObjectName("WaitLonger");
    TimeoutNow = new QPushButton("Timeout NOW!", this);
    TimeoutNow->setObjectName("TimeoutNow");
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(TimeMessage),
                       static_cast<QWidget*>(WaitLonger), static_cast<QWidget*>(TimeoutNow)})
        w->setFont(font);
    WaitLonger->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(WaitLonger);
    buttons->addWidget(TimeoutNow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(TimeMessage);
    layout->addLayout(buttons);

    // Before attach() frm_ is null, so a click on either button does nothing.
    connect(WaitLonger, &QPushButton::clicked, this, [this] {
        if (frm_)
            frm_->WaitLonger_Click();
    });
    connect(TimeoutNow, &QPushButton::clicked, this, [this] {
        if (frm_)
            frm_->TimeoutNow_Click();
    });
}

PlanFrmWindow::~PlanFrmWindow() {
    restoreCursor();
}

void PlanFrmWindow::showWindow() {
    // A wait that ran before may have left countdown text here, so each showing starts from the
    // text shown at load.
    TimeMessage->setText(PlanFrm::kTimeMessageAtLoad);
    adjustSize();
    // The window is centred in the primary screen's free area; with no primary screen it stays
    // where it was.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The normal arrow while the window waits, whatever the program showed.
    if (!cursorSet_) {
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        cursorSet_ = true;
    }
    show();
    raise();
    activateWindow();
}

void PlanFrmWindow::setTimeMessage(const std::string& text) {
    TimeMessage->setText(QString::fromStdString(text));
}

void PlanFrmWindow::closeWindow() {
    restoreCursor();
    hide();
}

void PlanFrmWindow::restoreCursor() {
    if (cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
}

// Ignoring the close event keeps the window open; the empty reject() below does the same for
// Escape.
void PlanFrmWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void PlanFrmWindow::reject() {}

} // namespace zel::net
