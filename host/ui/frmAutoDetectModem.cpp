/*
 * The "Auto Detect Modem" window that the modem search drives, and the adapter the search holds it
 * through. The dialog lays out a status label, a port combo and Ok/Cancel. Each button, the close
 * box and Escape hide it and report to the listener. DetectionWindow implements ModemDetectionView
 * over a QPointer to the dialog, so each call does nothing once the dialog is gone.
 * makeModemDetectionWindow creates the pair, and detectionWindowOf gives tests the dialog back.
 */
#include "host/ui/frmAutoDetectModem.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zel {

frmAutoDetectModem::frmAutoDetectModem(QWidget* owner) : QDialog(owner) {
    setWindowTitle("Auto Detect Modem");
    // In front, but not modal: the tray's File menu (Exit) stays usable
    // while the search runs or waits for the choice.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::NonModal);

    lblStatus = new QLabel("Search for Modems.", this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    lblStatus->setMinimumWidth(320);
    Label1 = new QLabel("Comm Port:", this);
    Label1->setObjectName("Label1");
    Combo1 = new QComboBox(this);
    Combo1->setObjectName("Combo1");
    cmdOk = new QPushButton("&Ok", this);
    cmdOk->setObjectName("cmdOk");
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdOk->setDefault(true);

    auto* port = new QHBoxLayout;
    port->addWidget(Label1);
    port->addWidget(Combo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addLayout(port);
    layout->addLayout(buttons);

    connect(cmdOk, &QPushButton::clicked, this, &frmAutoDetectModem::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAutoDetectModem::cmdCancel_Click);
    connect(Combo1, &QComboBox::currentIndexChanged, this, &frmAutoDetectModem::updateOk);
    // The combo starts empty with index -1, so Ok starts disabled.
    updateOk();
}

void frmAutoDetectModem::updateOk() {
    cmdOk->setEnabled(Combo1->currentIndex() >= 0);
}

void frmAutoDetectModem::cmdOk_Click() {
    const int index = Combo1->currentIndex();
    if (index < 0)
        return;
    // The dialog hides before the listener hears the answer. The listener may destroy the view
    // from inside this handler, and the view's destructor only schedules deletion, so this object
    // stays valid until the handler returns.
    hide();
    if (listener_)
        listener_->detectionOk(index);
}

void frmAutoDetectModem::cmdCancel_Click() {
    hide();
    if (listener_)
        listener_->detectionCancel();
}

void frmAutoDetectModem::closeEvent(QCloseEvent* event) {
    // Accepting the close hides the window; the listener hears detectionClosed, which is distinct
    // from Cancel.
    event->accept();
    if (listener_)
        listener_->detectionClosed();
}

// Escape does not go through QDialog::reject, so the dialog hides without emitting rejected and
// reports the same as the close box.
void frmAutoDetectModem::reject() {
    hide();
    if (listener_)
        listener_->detectionClosed();
}

namespace {

class DetectionWindow : public net::ModemDetectionView {
public:
    explicit DetectionWindow(QWidget* owner) : w_(new frmAutoDetectModem(owner)) {}
    // The listener is cleared first so that nothing the dialog does from here reaches a search
    // that no longer holds this view.
    ~DetectionWindow() override {
        if (!w_)
            return;
        w_->setListener(nullptr);
        w_->hide();
        w_->deleteLater();
    }
    void setListener(net::ModemDetectionListener* l) override {
        if (w_)
            w_->setListener(l);
    }
    void setPorts(const std::vector<std::string>& names) override {
        if (!w_)
            return;
        w_->Combo1->clear();
        // Each entry's data is its 1-based number, so names {"a","b"} carry 1 and 2. Ok reports
        // the 0-based combo index, not this data.
        int data = 1;
        for (const std::string& n : names)
            w_->Combo1->addItem(QString::fromStdString(n), data++);
        // Nothing is selected after a refill, so Ok stays disabled until the user or selectPort
        // picks an entry.
        w_->Combo1->setCurrentIndex(-1);
    }
    // Removing a row shifts the indexes of all later rows down by one.
    void removePort(int index) override {
        if (w_)
            w_->Combo1->removeItem(index);
    }
    void selectPort(int index) override {
        if (w_)
            w_->Combo1->setCurrentIndex(index);
    }
    void setStatusText(const std::string& text) override {
        if (!w_)
            return;
        w_->lblStatus->setText(QString::fromStdString(text));
        fitText();
    }
    void setChoiceVisible(bool visible) override {
        if (!w_)
            return;
        for (QWidget* c :
             std::initializer_list<QWidget*>{w_->cmdOk, w_->cmdCancel, w_->Combo1, w_->Label1})
            c->setVisible(visible);
        fitText();
    }
    void showSearching() override {
        if (w_)
            w_->show();
    }
    void showChoice() override {
        if (!w_)
            return;
        w_->show();
        w_->raise();
        w_->activateWindow();
    }
    void hideWindow() override {
        if (w_)
            w_->hide();
    }

    // The window grows with its text: a wrapped prompt of several lines and
    // the choice below it are never cut. The window's layout alone does not
    // do it, since a wrapped label's height depends on its width.
    void fitText() {
        // Activating the layout first makes sizeHint and heightForWidth reflect the new text and
        // the changed visibility.
        w_->layout()->activate();
        // The window only grows. For example, at width 320 a label that wraps to three lines
        // raises the height to heightForWidth(320), while a shorter text keeps the current size.
        const QSize wanted(std::max(w_->width(), w_->sizeHint().width()),
                           std::max(w_->height(), w_->heightForWidth(w_->width())));
        if (wanted != w_->size())
            w_->resize(wanted);
    }

    // The window goes with its owner (the status window) when that goes
    // first.
    QPointer<frmAutoDetectModem> w_;
};

} // namespace

std::unique_ptr<net::ModemDetectionView> makeModemDetectionWindow(QWidget* owner) {
    return std::make_unique<DetectionWindow>(owner);
}

frmAutoDetectModem* detectionWindowOf(net::ModemDetectionView* view) {
    auto* w = dynamic_cast<DetectionWindow*>(view);
    // Null when the view is not a DetectionWindow or when its dialog has already been deleted.
    return w ? w->w_.data() : nullptr;
}

} // namespace zel
